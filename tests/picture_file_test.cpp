/*
 * Runs the picture step against real files in a temporary directory, with the screen, keys and
 * polls supplied by the recording backend. Most tests prepare a path, call load_or_generate and
 * compare the file with the screen; the poll count tells loading, which makes no polls, from
 * generating. Others run the whole program with a signal raised at a chosen poll, or use the file
 * services directly. Where a test must give up root rights or limit file size, it does so in a
 * forked child, because those changes hold for the whole process.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/random.h"
#include "driver/run.h"
#include "machine/host/host_break.h"
#include "machine/services.h"
#include "picture/picture_file.h"
#include "recording_backend.h"
#include "temp_dir.h"
#include "test_support.h"

using recording::machine;
using recording::screen_copy;
namespace fs = std::filesystem;

namespace {

class PictureFile : public testing::Test {
protected:
    void SetUp() override
    {
        recording::reset();
        // The signal tests raise real signals, which would end the test process without these
        // handlers.
        install_break_handlers();
    }

    // The picture step as the run makes it, after a fresh graphics mode.
    void load_or_generate(const std::string& path, uint16_t seed = 0)
    {
        set_graphics_mode();
        seed_random(seed);
        load_or_generate_picture(path.c_str());
    }

    // The next draw tells how many the picture step made.
    int draws_made(uint16_t seed)
    {
        // Takes one more draw from the program's generator and looks for it in a fresh reference
        // sequence of the same seed. Its index is the number of draws made before: 0 if it is the
        // very first value, -1 if it is not among the first 20000.
        int next = draw_random();
        ReferenceRandom ref(seed);
        for (int n = 0; n < 20000; ++n)
            if (ref.draw() == next)
                return n;
        return -1;
    }

    // Tests use bare file names, which must resolve inside this directory for listing() to see
    // them.
    TempDir dir;
};

TEST_F(PictureFile, NoFileIsCreatedThenLoaded)
{
    load_or_generate("HUEWAVE.DTA");
    auto generated = screen_copy();
    EXPECT_EQ(read_bytes("HUEWAVE.DTA"), generated);
    EXPECT_EQ(fs::file_size("HUEWAVE.DTA"), 64000u);
    EXPECT_EQ(fingerprint(generated), seed_zero_fingerprint);

    recording::reset();
    // Another seed would give another picture, so equality with the first one shows that the file
    // was read.
    load_or_generate("HUEWAVE.DTA", 99);
    EXPECT_EQ(screen_copy(), generated);
    EXPECT_EQ(machine().polls, 0);  // nothing generated
    EXPECT_EQ(draws_made(99), 0);
}

TEST_F(PictureFile, NewFileHasNormalPermissions)
{
    // A file created with mode 0666 under umask 022 gets 0644. The mask belongs to the process, so
    // the old one is put back for later tests.
    mode_t old = umask(022);
    load_or_generate("pic");
    umask(old);
    EXPECT_EQ(fs::status("pic").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

class FileSizes : public PictureFile, public testing::WithParamInterface<size_t> {};

TEST_P(FileSizes, LoadAsFarAsTheyReachAndStayUnchanged)
{
    std::vector<uint8_t> bytes(GetParam());
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    write_bytes("p.dta", bytes);
    // The time is compared as well as the bytes, since a rewrite with the same content would
    // otherwise pass unseen.
    auto before = fs::last_write_time("p.dta");

    load_or_generate("p.dta");
    auto s = screen_copy();
    for (size_t i = 0; i < 64000; ++i)
        ASSERT_EQ(s[i], i < bytes.size() ? bytes[i] : 0) << i;
    EXPECT_EQ(machine().polls, 0);
    EXPECT_EQ(read_bytes("p.dta"), bytes);
    EXPECT_EQ(fs::last_write_time("p.dta"), before);
}

// An empty file still counts as a picture: it is loaded as nothing, not generated or filled. At
// 70000 bytes only the first 64000 reach the screen, and the rest stays in the file.
INSTANTIATE_TEST_SUITE_P(Sizes, FileSizes, testing::Values(0, 1, 63999, 64000, 70000));

TEST_F(PictureFile, UnfinishedPictureIsSavedWhole)
{
    machine().key_at_poll = 900;
    machine().keys = {'x'};
    load_or_generate("p.dta");
    auto s = screen_copy();
    // The pixels not yet reached are saved as they stand, so the file has its full size and a
    // later run loads it like any other.
    EXPECT_EQ(read_bytes("p.dta"), s);
    EXPECT_NE(std::count(s.begin(), s.end(), 0), 1551);  // it was cut short
}

TEST_F(PictureFile, KeyAlreadyWaitingSavesTheNineSeededPixels)
{
    machine().key_at_poll = 0;
    machine().keys = {'x'};
    load_or_generate("p.dta");
    auto saved = read_bytes("p.dta");
    ASSERT_EQ(saved.size(), 64000u);
    EXPECT_EQ(64000 - std::count(saved.begin(), saved.end(), 0), 9);
}

// Paths that can be neither opened nor created. The picture is still
// generated in full, and nothing on disk changes.
struct Unusable {
    const char* name;
    void (*prepare)();
    const char* path;
};

class UnusablePath : public PictureFile, public testing::WithParamInterface<Unusable> {};

TEST_P(UnusablePath, GeneratesAndWritesNothing)
{
    GetParam().prepare();
    // Taken after prepare(), so the entries it made are part of the expected listing.
    auto before = dir.listing();
    if (geteuid() == 0) {
        // Root writes into a read-only directory: run the picture step as
        // an ordinary user, as the program is run.
        fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first: once the user is no longer root, changing the group would be
            // refused.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(2);
            load_or_generate(GetParam().path);
            // A failed expectation in the child would not reach the parent, so the result travels
            // as the exit status: 0 for a full picture, 1 for a wrong one, 2 above if the user
            // could not be changed. _exit skips the destructors, leaving the directory to the
            // parent. Index 2 * 320 + 2 is row 2, column 2.
            _exit(machine().polls == 37205 && screen_copy()[2 * 320 + 2] != 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
        load_or_generate(GetParam().path);
        EXPECT_EQ(machine().polls, 37205);
        EXPECT_NE(screen_copy()[2 * 320 + 2], 0);
    }
    EXPECT_EQ(dir.listing(), before);
    // Creating through the dangling link would make its target appear.
    EXPECT_FALSE(fs::exists("target"));
}

INSTANTIATE_TEST_SUITE_P(Paths, UnusablePath,
                         testing::Values(Unusable{"Directory", [] { fs::create_directory("d"); }, "d"},
                                         Unusable{"MissingDirectory", [] {}, "missing/p.dta"},
                                         Unusable{"ReadOnlyDirectory",
                                                  [] {
                                                      fs::create_directory("ro");
                                                      fs::permissions("ro",
                                                                      fs::perms::owner_read | fs::perms::owner_exec);
                                                  },
                                                  "ro/p.dta"},
                                         Unusable{"DanglingSymlink", [] { fs::create_symlink("target", "link"); },
                                                  "link"}),
                         [](const testing::TestParamInfo<Unusable>& i) { return std::string(i.param.name); });

int open_descriptors()
{
    // The iterator holds a descriptor of its own and counts it too. It does so in both counts of a
    // comparison, so it cancels out.
    int n = 0;
    for (auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

// Whatever the picture step finds, it leaves no file open behind it.
TEST_F(PictureFile, EveryFileOpenedIsClosed)
{
    struct Case {
        const char* what;
        const char* path;
    } cases[] = {{"made", "p.dta"},
                 {"loaded", "p.dta"},
                 {"loaded short", "short.dta"},
                 {"a directory", "d"},
                 {"in a missing directory", "missing/p.dta"}};
    write_bytes("short.dta", std::vector<uint8_t>(100, 3));
    fs::create_directory("d");
    // The order matters: the first case creates the p.dta that the second one loads. A directory
    // can be opened for reading on POSIX even though reading it as a file fails, so that case also
    // has a descriptor to close.
    for (const Case& c : cases) {
        int before = open_descriptors();
        load_or_generate(c.path);
        EXPECT_EQ(open_descriptors(), before) << c.what;
    }
}

TEST_F(PictureFile, FifoDoesNotHang)
{
    ASSERT_EQ(mkfifo("fifo", 0666), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, and here none does. The
    // full poll count shows that a picture was generated instead.
    load_or_generate("fifo");
    EXPECT_EQ(machine().polls, 37205);
    EXPECT_TRUE(fs::is_fifo("fifo"));
}

TEST_F(PictureFile, OnlyTheFileItselfIsEverWritten)
{
    // A failed create hands out no handle: the write must not reach the
    // standard descriptors or any other open file.
    int spare = ::open("other", O_RDWR | O_CREAT, 0644);
    ASSERT_GE(spare, 0);
    load_or_generate("missing/p.dta");
    EXPECT_EQ(fs::file_size("other"), 0u);
    ::close(spare);
}

struct Signal {
    const char* name;
    int number;
};

class SignalDuringGeneration : public PictureFile, public testing::WithParamInterface<Signal> {};

TEST_P(SignalDuringGeneration, SavesTheFullFileAndEndsTheRun)
{
    machine().signal_at_poll = 2000;
    machine().signal_number = GetParam().number;
    std::string name = "huewave";
    char* argv[] = {name.data()};
    // Without options the run uses the default file name, and as none exists yet, poll 2000 falls
    // within the generation.
    run_huewave(1, argv);

    auto saved = read_bytes("HUEWAVE.DTA");
    EXPECT_EQ(saved.size(), 64000u);
    // Nothing may be drawn between the signal being noticed and the save. The signal arrives as a
    // key, break_key, which is read exactly once, and the run still returns to text mode last.
    EXPECT_EQ(saved, machine().screen_when_key_seen);
    EXPECT_EQ(machine().polls_when_key_seen, 2000);
    EXPECT_EQ(machine().keys_read, (std::vector<uint8_t>{break_key}));
    EXPECT_EQ(machine().calls.back(), recording::Call::text_mode);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringGeneration,
                         testing::Values(Signal{"Interrupt", SIGINT}, Signal{"Terminate", SIGTERM},
                                         Signal{"HangUp", SIGHUP}),
                         [](const testing::TestParamInfo<Signal>& i) { return std::string(i.param.name); });

TEST_F(PictureFile, SignalDuringAnimationEndsItInTextMode)
{
    // With a file present no polls go to generation, so poll 50 belongs to the animation: one
    // upload for the palette build, then one for each of 50 frames.
    write_bytes("HUEWAVE.DTA", std::vector<uint8_t>(64000, 5));
    machine().signal_at_poll = 50;
    machine().signal_number = SIGTERM;
    std::string name = "huewave";
    char* argv[] = {name.data()};
    run_huewave(1, argv);
    EXPECT_EQ(machine().uploads, 1 + 50);
    EXPECT_EQ(machine().calls.back(), recording::Call::text_mode);
    EXPECT_EQ(read_bytes("HUEWAVE.DTA"), std::vector<uint8_t>(64000, 5));
}

// A new file takes its name only when it is whole, at its close, and never
// over a name made meanwhile: two runs that both found no file, the later
// one's picture is dropped.
TEST_F(PictureFile, NewFileIsNamedWholeAtItsCloseAndOnlyOnce)
{
    set_graphics_mode();
    // Pixel 0 marks whose picture a file holds: 1 for the first handle, 2 for the second.
    screen_write(0, 1);
    clear_file_error();
    FileHandle first = create_file_new("p.dta");
    FileHandle second = create_file_new("p.dta");
    ASSERT_EQ(file_error(), 0);
    EXPECT_EQ(write_screen_to_file(first, 64000), 64000);
    screen_write(0, 2);
    EXPECT_EQ(write_screen_to_file(second, 64000), 64000);
    EXPECT_TRUE(dir.listing().empty()) << "visible before its close";

    close_file(first);
    EXPECT_EQ(file_error(), 0);
    EXPECT_EQ(read_bytes("p.dta").size(), 64000u);
    close_file(second);
    // The name is taken by now, so this close reports EEXIST. The marker 1 shows that the first
    // picture survived, and the listing of one entry that the dropped file left nothing behind.
    EXPECT_EQ(file_error(), EEXIST);
    EXPECT_EQ(read_bytes("p.dta")[0], 1);
    EXPECT_EQ(dir.listing().size(), 1u);

    clear_file_error();
    // With the name already present at the start, the create itself fails and gives no handle.
    EXPECT_EQ(create_file_new("p.dta"), no_file);
    EXPECT_EQ(file_error(), EEXIST);
}

// A write that falls short (here the file size limit, 0 and 30,000 bytes
// in) leaves no file at all, and the picture is still on the screen.
TEST_F(PictureFile, ShortWriteLeavesNoFile)
{
    for (rlim_t limit : {0, 30000}) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Passing the limit raises SIGXFSZ, which by default kills the process; ignored, it
            // lets the write fail with EFBIG instead. At limit 0 the first byte already fails,
            // while at 30000 part of the picture is written before the failure.
            signal(SIGXFSZ, SIG_IGN);
            // The hard limit is lowered too, and an ordinary process cannot raise that again, so
            // this must stay in the child.
            rlimit small = {limit, limit};
            setrlimit(RLIMIT_FSIZE, &small);
            load_or_generate("p.dta");
            _exit(machine().polls == 37205 && screen_copy()[2 * 320 + 2] != 0 && file_error() == EFBIG ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << limit;
        EXPECT_EQ(WEXITSTATUS(status), 0) << limit;
        EXPECT_TRUE(dir.listing().empty()) << limit;
    }
    load_or_generate("p.dta");  // with room: made whole
    EXPECT_EQ(read_bytes("p.dta"), screen_copy());
}

}  // namespace
