// The user's data folder as the XDG rules place it, made where missing, and
// the command line of a start from the menu.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/posix/posix_data_folder.h"
#include "machine/posix_entry/menu_start.h"
#include "temp_dir.h"

namespace {

struct PathCase {
    const char* xdg_data_home;
    const char* home;
    // Stands for both results: null means the call must return false and leave an empty string.
    const char* folder;  // null: none
};

const PathCase path_cases[] = {
    {"/srv/data", "/home/ann", "/srv/data/huewave"},
    {nullptr, "/home/ann", "/home/ann/.local/share/huewave"},
    {"", "/home/ann", "/home/ann/.local/share/huewave"},       // empty is unset
    {"share", "/home/ann", "/home/ann/.local/share/huewave"},  // relative is ignored
    {"/srv/data", nullptr, "/srv/data/huewave"},               // no home needed
    {nullptr, "ann", nullptr},                                 // no absolute home
    {nullptr, nullptr, nullptr},
};

TEST(DataFolder, FollowsTheBaseDirectoryRules)
{
    for (const PathCase& c : path_cases) {
        // Filled beforehand so that a failing call must clear the buffer; leaving it alone would
        // show as "unchanged".
        char out[PATH_MAX] = "unchanged";
        bool found = data_folder_path(c.xdg_data_home, c.home, out, sizeof out);
        // Names the failing row. Null is replaced first, since a std::string cannot be built from
        // it.
        SCOPED_TRACE(std::string(c.xdg_data_home ? c.xdg_data_home : "(unset)") + ", " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(found, c.folder != nullptr);
        EXPECT_STREQ(out, c.folder ? c.folder : "");
    }
}

TEST(DataFolder, APathThatDoesNotFitIsNone)
{
    // Room for 23 characters and the terminator: "/h" fits exactly, and "/ho" needs one byte more.
    char out[24];
    EXPECT_TRUE(data_folder_path(nullptr, "/h", out, sizeof out));  // "/h/.local/share/huewave": 23
    EXPECT_FALSE(data_folder_path(nullptr, "/ho", out, sizeof out));
    EXPECT_STREQ(out, "");
}

TEST(DataFolder, IsMadeWithItsParentsUnlessAFileIsInTheWay)
{
    TempDir dir;
    std::string deep = (dir.path() / "a/b/huewave").string();
    EXPECT_TRUE(make_folders(deep.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    // Parents made on the way must be private to the owner too, which is why "a" is checked and
    // not just the last folder.
    EXPECT_EQ(std::filesystem::status(dir.path() / "a").permissions(), std::filesystem::perms::owner_all);
    EXPECT_TRUE(make_folders(deep.c_str()));  // already there

    // A plain file must be refused both as a parent and as the folder itself; that the name exists
    // is not enough.
    write_bytes(dir.path() / "file", {1});
    EXPECT_FALSE(make_folders((dir.path() / "file/huewave").c_str()));
    EXPECT_FALSE(make_folders((dir.path() / "file").c_str()));
}

// A menu start under a data folder of the test's own.
class MenuStart : public ::testing::Test {
protected:
    // The folder named here does not exist yet, so a test can tell whether the call made it.
    void SetUp() override { setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1); }
    // The environment belongs to the whole process, so both variables are removed lest they reach
    // later tests.
    void TearDown() override
    {
        unsetenv("XDG_DATA_HOME");
        unsetenv("HUEWAVE_LAUNCH");
    }
    std::vector<std::string> command_line(std::vector<const char*> words)
    {
        std::vector<char*> argv;
        for (const char* w : words)
            argv.push_back(const_cast<char*>(w));
        // Ends the list as main's argv does; argc comes from words and does not count this null.
        argv.push_back(nullptr);
        int argc = static_cast<int>(words.size());
        char** result = menu_command_line(argc, argv.data());
        // The call must update argc along with the words: one word in comes back as two when the
        // picture is added. The new count has to index the closing null.
        EXPECT_EQ(result[argc], nullptr);
        // Copied into strings here, as the result may point into argv, which ends with this
        // function.
        return std::vector<std::string>(result, result + argc);
    }
    std::filesystem::path folder() const { return dir.path() / "data/huewave"; }
    TempDir dir;
};

TEST_F(MenuStart, NamesThePictureInTheDataFolderBeforeTheEntrysOwnWords)
{
    setenv("HUEWAVE_LAUNCH", "menu", 1);
    std::string picture = (folder() / "HUEWAVE.DTA").string();
    EXPECT_EQ(command_line({"huewave"}), (std::vector<std::string>{"huewave", picture}));
    EXPECT_EQ(command_line({"huewave", "-9", "mine.dta"}),
              (std::vector<std::string>{"huewave", picture, "-9", "mine.dta"}));
    // Even with no words at all, the program name must be supplied, so that the picture still
    // lands at index 1.
    EXPECT_EQ(command_line({}), (std::vector<std::string>{"huewave", picture}));
    EXPECT_TRUE(std::filesystem::is_directory(folder()));
}

TEST_F(MenuStart, NewPictureSetsTheOldOneAsideAsThePrevious)
{
    setenv("HUEWAVE_LAUNCH", "new-picture", 1);
    // Called for its effect on the folder; the words it returns do not matter here.
    command_line({"huewave"});  // none yet: nothing to set aside
    EXPECT_TRUE(std::filesystem::is_empty(folder()));

    // Different contents show which file survives: {1, 2} must replace {9} under the previous
    // name.
    write_bytes(folder() / "HUEWAVE.DTA", {1, 2});
    write_bytes(folder() / "PREVIOUS.DTA", {9});
    // The picture is still named on the command line although its file has just been moved away.
    EXPECT_EQ(command_line({"huewave"})[1], (folder() / "HUEWAVE.DTA").string());
    EXPECT_FALSE(std::filesystem::exists(folder() / "HUEWAVE.DTA"));
    EXPECT_EQ(read_bytes(folder() / "PREVIOUS.DTA"), (std::vector<uint8_t>{1, 2}));
}

TEST_F(MenuStart, AnyOtherLaunchKeepsTheCommandLine)
{
    // The match is exact, case included: "Menu" and "new" count as no menu start, just like an
    // empty or unset variable.
    for (const char* launch : std::vector<const char*>{"", "Menu", "new", nullptr}) {
        if (launch)
            setenv("HUEWAVE_LAUNCH", launch, 1);
        else
            unsetenv("HUEWAVE_LAUNCH");
        EXPECT_EQ(command_line({"huewave", "-3"}), (std::vector<std::string>{"huewave", "-3"}));
    }
    // Other launches must not touch the disk: XDG_DATA_HOME is set, yet not even its top folder
    // may appear.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data"));
}

}  // namespace
