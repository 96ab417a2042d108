// temp_dir.h - a fresh directory per test, made the current one, removed
// afterwards.
#ifndef HUEWAVE_TESTS_TEMP_DIR_H
#define HUEWAVE_TESTS_TEMP_DIR_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

class TempDir {
public:
    TempDir()
    {
        // In the temporary folder the environment names (TMPDIR), as every
        // test's own files are.
        std::string name = (std::filesystem::temp_directory_path() / "huewave-test-XXXXXX").string();
        path_ = mkdtemp(name.data());
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~TempDir()
    {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

    // Every entry below the directory with its size (or -1 for non-files):
    // what a test compares to prove that nothing changed on disk.
    std::vector<std::pair<std::string, long long>> listing() const
    {
        std::vector<std::pair<std::string, long long>> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(path_)) {
            long long size = e.is_regular_file() && !e.is_symlink() ? static_cast<long long>(e.file_size()) : -1;
            out.emplace_back(e.path().string(), size);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path path_;
    std::filesystem::path old_;
};

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

#endif
