// The folder a user's huewave files are kept in: $XDG_DATA_HOME/huewave/,
// else ~/.local/share/huewave/; never the home folder itself nor the
// current one, and made when missing.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "machine/posix/posix_data_folder.h"
#include "temp_dir.h"

namespace {

struct Base {
    const char* xdg_data_home;
    const char* home;
    const char* path;  // null when no path can be named
};

class DataFilePath : public testing::TestWithParam<Base> {};

TEST_P(DataFilePath, ComesFromAnAbsoluteBaseOnly)
{
    const Base& b = GetParam();
    char path[PATH_MAX] = "untouched";
    bool named = data_file_path_from(b.xdg_data_home, b.home, "saver.dta", path, sizeof path);
    EXPECT_EQ(named, b.path != nullptr);
    EXPECT_STREQ(path, b.path ? b.path : "");
}

INSTANTIATE_TEST_SUITE_P(Bases, DataFilePath,
                         testing::Values(Base{"/srv/data", "/home/ann", "/srv/data/huewave/saver.dta"},
                                         Base{nullptr, "/home/ann", "/home/ann/.local/share/huewave/saver.dta"},
                                         // The base directory rules: a relative or empty base is
                                         // ignored, so the current folder is never taken.
                                         Base{"data", "/home/ann", "/home/ann/.local/share/huewave/saver.dta"},
                                         Base{"", "/home/ann", "/home/ann/.local/share/huewave/saver.dta"},
                                         Base{"data", "ann", nullptr}, Base{nullptr, "", nullptr},
                                         Base{nullptr, nullptr, nullptr}));

TEST(DataFilePath, ThatDoesNotFitIsNone)
{
    std::string long_base = "/" + std::string(300, 'd');
    char path[256] = "untouched";
    EXPECT_FALSE(data_file_path_from(long_base.c_str(), "/home/ann", "saver.dta", path, sizeof path));
    EXPECT_STREQ(path, "");
}

// setenv for one test, the old value put back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

mode_t mode_of(const std::filesystem::path& p)
{
    struct stat st = {};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(UserDataFilePath, MakesTheMissingFoldersPrivately)
{
    TempDir dir;
    std::filesystem::path home = dir.path() / "home";
    std::filesystem::create_directory(home);
    ScopedEnv h("HOME", home.c_str());
    ScopedEnv x("XDG_DATA_HOME", nullptr);
    char path[PATH_MAX];
    ASSERT_TRUE(user_data_file_path("saver.dta", path, sizeof path));
    EXPECT_EQ(std::string(path), (home / ".local/share/huewave/saver.dta").string());
    for (const char* folder : {".local", ".local/share", ".local/share/huewave"})
        EXPECT_EQ(mode_of(home / folder), 0700u) << folder;
    // Only the folders: the file is the caller's to make.
    EXPECT_EQ(dir.listing().size(), 4u);
}

TEST(UserDataFilePath, LeavesAnExistingFolderAsItIs)
{
    TempDir dir;
    std::filesystem::path data = dir.path() / "data";
    std::filesystem::create_directory(data);
    chmod(data.c_str(), 0755);
    ScopedEnv x("XDG_DATA_HOME", data.c_str());
    char path[PATH_MAX];
    ASSERT_TRUE(user_data_file_path("saver.dta", path, sizeof path));
    EXPECT_EQ(std::string(path), (data / "huewave/saver.dta").string());
    EXPECT_EQ(mode_of(data), 0755u);
    EXPECT_EQ(mode_of(data / "huewave"), 0700u);
}

}  // namespace
