// huewave-export run as a program: bad input gets one line on standard
// error, a non-zero status and no file left behind; good input writes
// whole files and says nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gif_lib.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "decoded_video.h"
#include "export_support.h"
#include "temp_dir.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// What one run of the exporter left behind. The default status of -1 also stands for a run that
// could not be started because a pipe failed, so a test that expects 0, 1 or 2 fails in that case
// too.
struct Result {
    int status = -1;  // exit status, or -1 when it did not exit
    std::string out, err;
};

// Runs the exporter in the current directory; kills it after 60 s.
// A file_size_limit makes every write past it fail (EFBIG); a memory_limit
// bounds its address space.
Result run_tool(const std::vector<std::string>& args, rlim_t file_size_limit = RLIM_INFINITY,
                rlim_t memory_limit = RLIM_INFINITY)
{
    // One pipe for each stream, so a test can ask for silence on one and a message on the other.
    int out_pipe[2], err_pipe[2];
    // Without pipes there is no child to wait for: the default Result goes back with status -1 and
    // empty text.
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        // Standard input is at end of file from the start, so the exporter cannot sit waiting on
        // the terminal the tests run in.
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        if (file_size_limit != RLIM_INFINITY) {
            // Passing RLIMIT_FSIZE raises SIGXFSZ, which by default kills the process. An ignored
            // signal stays ignored across execv, so the write returns EFBIG instead and the
            // exporter gets to report it. The limit binds regular files and not pipes, so its
            // message still arrives.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit = {file_size_limit, file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (memory_limit != RLIM_INFINITY) {
            // Set between fork and execv, the limit binds the exporter and not the test process.
            // Soft and hard limit are the same, so an unprivileged child cannot raise it again.
            rlimit limit = {memory_limit, memory_limit};
            setrlimit(RLIMIT_AS, &limit);
        }
        // The read ends belong to the parent. Were the child to keep copies, it would count as a
        // reader of its own output.
        close(out_pipe[0]);
        close(err_pipe[0]);
        // execv wants pointers to non-const char but does not change the strings. They point into
        // args, which the child holds its own copy of until the new program replaces it; the null
        // pointer at the end marks where the list stops.
        std::vector<char*> argv{const_cast<char*>(HUEWAVE_EXPORT_BINARY)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the buffered test
        // output copied from the parent, which would otherwise appear twice. 127 is what a shell
        // gives for a command it cannot run, and no case here expects it.
        _exit(127);
    }
    // The parent must drop its write ends before reading: while it holds them, read never sees end
    // of file and the loop would run until the deadline.
    close(out_pipe[1]);
    close(err_pipe[1]);

    Result result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Both pipes are watched together. Reading one to its end before the other could lock up, with
    // the exporter blocked on a full pipe that nobody empties.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    while (open_pipes > 0 && std::chrono::steady_clock::now() < deadline) {
        // A second without output, or an interrupted poll, goes back to the loop condition, so the
        // deadline is looked at even when the exporter is silent.
        if (poll(fds, 2, 1000) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN: a closed pipe with nothing left in it may report
            // POLLHUP alone, and the read below is what turns that into end of file.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                // Appended by length, so zero bytes in an image or video sent to standard output
                // are kept.
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                // Zero is end of file and a negative count an error; either way this pipe is
                // finished. A descriptor of -1 makes poll pass over the entry and tells the
                // clean-up below that it is closed already.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    // A pipe still open here means the deadline passed. If both are, the child is signalled twice,
    // which does no harm: its process id stays taken until waitpid collects it.
    for (auto& f : fds)
        if (f.fd >= 0) {
            kill(pid, SIGKILL);
            close(f.fd);
        }
    int status = 0;
    waitpid(pid, &status, 0);
    // A run ended by a signal, the SIGKILL above included, has no exit status and gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The files that the cases below share. Tests name them relative to the current directory and
// compare dir.listing() before and after a run to see what the exporter left. gtest builds a new
// fixture for each test, so no test sees another's files.
class CommandLine : public testing::Test {
protected:
    void SetUp() override
    {
        // 64000 bytes is a whole 320x200 screen at one byte a pixel, so the file is a picture of
        // full size.
        write_bytes("pic.dta", std::vector<uint8_t>(64000, 9));
        fs::create_directory("sub");
        // Nobody ever opens the other end. An exporter that opened the pipe without checking its
        // type first would block until run_tool kills it, and the status would be -1 instead of
        // the 1 expected.
        mkfifo("fifo", 0600);
    }
    TempDir dir;
};

// One faulty command line and the complaint it must bring. Status 2 goes with a request that is
// wrong in itself, 1 with a failure met when reading the picture or writing an output.
struct BadCase {
    // Becomes part of the gtest name, so it must be unique within the suite and made of letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> args;
    const char* message;  // a part of the one line expected
    int status;
    bool needs_permissions = false;  // root reads and writes anything
    // gtest looks this up when it prints a parameter; without it a failure would show the raw
    // bytes of the struct.
    friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

class BadInput : public CommandLine, public testing::WithParamInterface<BadCase> {};

// Each case gets the same set of awkward files, made before the first listing, so the comparison
// at the end shows just what the exporter did.
TEST_P(BadInput, OneLineNonZeroAndNothingWritten)
{
    const BadCase& c = GetParam();
    if (c.needs_permissions && geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    // The mode is set in a second step because create_directory takes no mode. 0555 lets files be
    // looked up but none be created.
    fs::create_directory("readonly");
    chmod("readonly", 0555);
    write_bytes("unreadable.dta", std::vector<uint8_t>(64000, 1));
    // Taken away after the contents are written, since write_bytes could not open the file
    // afterwards.
    chmod("unreadable.dta", 0);
    write_bytes("linked.png", {1, 2, 3});
    // Two names for one file, with no link to follow from one to the other: the exporter can tell
    // they are the same only by the file itself, not by its path. The link count of 2 is what the
    // case with other hard links expects to read in the message.
    fs::create_hard_link("linked.png", "also-linked.png");
    fs::create_symlink("pic.dta", "to-pic.dta");
    fs::create_symlink("nowhere", "dangling.png");
    auto before = dir.listing();

    Result r = run_tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    // Stops here on empty text, because err.size() - 1 below would wrap around to the largest
    // size_t, which is also what find returns when it finds nothing.
    ASSERT_FALSE(r.err.empty());
    // rfind from position 0 can match at the very start only, which makes it a test for the
    // prefix.
    EXPECT_EQ(r.err.rfind("huewave-export: ", 0), 0u) << r.err;
    // The first newline must be the last character: a second line, or a missing newline at the
    // end, both fail.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(dir.listing(), before);
}

const std::vector<std::string> png_out = {"--png", "out.png"};

// Adds a good output to the arguments, so that the fault under test is the one thing wrong with
// the command line.
std::vector<std::string> with_png(std::vector<std::string> args)
{
    args.insert(args.end(), png_out.begin(), png_out.end());
    return args;
}

// The size cases rest on one byte a pixel. Scale 16 with --aspect is 5120x3840, or 19660800 bytes
// a frame, so a million frames make about 18310.5 GiB before palettes, near the 18311.3 in the
// message. 3500 video frames of 1280x960 make 4300800000 bytes, just over 4 GiB. Other cases sit
// one step outside a range: seed 65536 does not fit 16 bits, and 52 is past the MP4 limit of 51
// though a WebM would take it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    testing::Values(
        BadCase{"unknown_flag", with_png({"--seed", "1", "--bogus"}), "--bogus", 2},
        BadCase{"stray_word", with_png({"--seed", "1", "extra"}), "extra", 2},
        BadCase{"seed_too_big", with_png({"--seed", "65536"}), "65536", 2},
        BadCase{"seed_negative", with_png({"--seed", "-1"}), "--seed", 2},
        BadCase{"seed_not_a_number", with_png({"--seed", "twelve"}), "twelve", 2},
        BadCase{"neither_seed_nor_picture", png_out, "give --seed or --picture", 2},
        BadCase{"no_output", {"--seed", "1"}, "nothing to write", 2},
        BadCase{"seed_in_hexadecimal", with_png({"--seed", "0x10"}), "not a decimal number", 2},
        BadCase{"seed_with_a_sign", with_png({"--seed", "+1"}), "not a decimal number", 2},
        BadCase{"frames_in_hexadecimal", with_png({"--seed", "1", "--frames", "0x10"}), "not a decimal", 2},
        BadCase{"frames_negative", with_png({"--seed", "1", "--frames", "-2"}), "--frames", 2},
        BadCase{"gif_of_no_frames", {"--seed", "1", "--frames", "0", "--gif", "out.gif"}, "at least one frame", 2},
        BadCase{"video_of_no_frames", {"--seed", "1", "--frames", "0", "--webm", "out.webm"}, "--webm needs", 2},
        BadCase{"webp_of_no_frames", {"--seed", "1", "--frames", "0", "--webp", "out.webp"}, "--webp needs", 2},
        BadCase{"apng_of_no_frames", {"--seed", "1", "--frames", "0", "--apng", "out.png"}, "--apng needs", 2},
        BadCase{"mp4_crf_too_coarse", {"--seed", "1", "--mp4-crf", "52", "--mp4", "o.mp4"}, "--mp4-crf", 2},
        BadCase{"same_image_twice", {"--seed", "1", "--webp", "x", "--apng", "./x"}, "one file", 2},
        BadCase{"standard_output_twice", {"--seed", "1", "--png", "-", "--mp4", "-"}, "one file", 2},
        BadCase{"crf_too_coarse_for_mp4", {"--seed", "1", "--crf", "52", "--mp4", "o.mp4"}, "0..51 for MP4", 2},
        BadCase{"crf_out_of_range", {"--seed", "1", "--crf", "64", "--webm", "out.webm"}, "--crf", 2},
        BadCase{"scale_zero", with_png({"--seed", "1", "--scale", "0"}), "--scale", 2},
        BadCase{"scale_too_big", with_png({"--seed", "1", "--scale", "17"}), "--scale", 2},
        BadCase{"path_among_options", with_png({"--seed", "1", "--options", "-3 other.dta"}), "other.dta", 2},
        BadCase{"more_than_4_gib",
                {"--seed", "1", "--frames", "1000000", "--scale", "16", "--aspect", "--gif", "out.gif"},
                "18311.3 GiB",
                2},
        // A video is 1280x960 unless the size is chosen.
        BadCase{"video_more_than_4_gib", {"--seed", "1", "--frames", "3500", "--mp4", "out.mp4"}, "up to 4.0 GiB", 2},
        BadCase{"missing_picture", with_png({"--picture", "missing.dta"}), "No such file", 1},
        BadCase{"picture_is_a_directory", with_png({"--picture", "sub"}), "not a regular file", 1},
        BadCase{"picture_is_a_fifo", with_png({"--picture", "fifo"}), "not a regular file", 1},
        BadCase{"unreadable_picture", with_png({"--picture", "unreadable.dta"}), "Permission denied", 1, true},
        BadCase{"output_in_missing_directory", {"--seed", "1", "--png", "nodir/out.png"}, "nodir/out.png", 1},
        BadCase{"same_output_twice", {"--seed", "1", "--png", "x", "--gif", "x"}, "two outputs", 2},
        BadCase{"same_video_twice", {"--seed", "1", "--mp4", "x", "--webm", "./x"}, "one file", 2},
        BadCase{"same_file_spelt_twice", {"--seed", "1", "--dta", "pic.dta", "--png", "./pic.dta"}, "one file", 2},
        BadCase{
            "same_new_file_spelt_twice", {"--seed", "1", "--dta", "new.dta", "--png", "sub/../new.dta"}, "one file", 2},
        BadCase{"same_file_through_a_link", {"--seed", "1", "--dta", "pic.dta", "--png", "to-pic.dta"}, "one file", 2},
        BadCase{"same_file_by_hard_links",
                {"--seed", "1", "--gif", "linked.png", "--png", "also-linked.png"},
                "one file",
                2},
        BadCase{"output_with_other_hard_links", {"--seed", "1", "--png", "linked.png"}, "2 hard links", 1},
        BadCase{"output_is_a_fifo", {"--seed", "1", "--png", "fifo"}, "not a regular file", 1},
        BadCase{"output_is_a_dangling_link", {"--seed", "1", "--png", "dangling.png"}, "symbolic link to nothing", 1},
        BadCase{"output_is_a_directory", {"--seed", "1", "--gif", "sub"}, "Is a directory", 1},
        BadCase{"video_is_a_directory", {"--seed", "1", "--mp4", "sub"}, "Is a directory", 1},
        BadCase{
            "output_in_readonly_directory", {"--seed", "1", "--dta", "readonly/out.dta"}, "Permission denied", 1, true},
        // One bad output spoils them all: the good ones are not left either.
        BadCase{"one_bad_output_of_three",
                {"--seed", "1", "--dta", "out.dta", "--gif", "out.gif", "--png", "nodir/out.png"},
                "nodir/out.png",
                1}),
    [](const auto& info) { return std::string(info.param.name); });

// A disk that fills up half way: each format's write fails, is reported,
// and leaves neither the temporary file nor the target.
TEST_F(CommandLine, WriteThatFailsHalfWayLeavesNothing)
{
    // Taken once for all formats: each failed run must bring the directory back to this state,
    // which is also the clean start of the next one.
    auto before = dir.listing();
    const std::vector<std::string> outputs[] = {{"--dta", "out"},
                                                {"--png", "out"},
                                                {"--gif", "out"},
                                                {"--mp4", "out", "--scale", "1"},
                                                {"--webm", "out", "--scale", "1"},
                                                {"--webp", "out"},
                                                {"--apng", "out"}};
    for (const auto& output : outputs) {
        std::vector<std::string> args = {"--seed", "3"};
        args.insert(args.end(), output.begin(), output.end());
        // 20000 bytes is under a third of a 64000-byte picture, so a raw picture starts to be
        // written and then hits the limit part of the way through.
        Result r = run_tool(args, 20000);
        EXPECT_EQ(r.status, 1) << output[0];
        // "File too large" is the system's text for EFBIG, so the cause must reach the message and
        // not just the fact of a failure.
        EXPECT_NE(r.err.find("cannot write 'out': File too large"), std::string::npos) << r.err;
        EXPECT_EQ(dir.listing(), before) << output[0];
    }
}

TEST_F(CommandLine, GoodRunWritesWholeFilesQuietly)
{
    write_bytes("out.png", {1, 2, 3});  // replaced, not appended to
    // The child inherits the umask, so it is fixed here to make the mode expected below
    // independent of the user's own setting. It belongs to the whole test process and is put back
    // before any check can leave the test.
    mode_t old = umask(022);
    Result r = run_tool({"--seed", "0", "--options", "-M", "--dta", "out.dta", "--png", "out.png", "--gif", "out.gif"});
    umask(old);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");  // no progress bar when standard error is not a terminal

    EXPECT_EQ(fingerprint(read_bytes("out.dta")), seed_zero_fingerprint);
    // 320 wide is the screen's own width: without --scale a PNG is not enlarged.
    EXPECT_EQ(read_png("out.png").width, 320);
    // out.gif did not exist before, so its mode follows the umask: 0666 without the bits of 022 is
    // 0644. A temporary file's private mode must not survive into the finished file.
    EXPECT_EQ(fs::status("out.gif").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // The listing cannot simply be compared here, as new files are expected, so the temporary's
    // name is looked for instead.
    for (const auto& entry : fs::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().find(".huewave-export"), std::string::npos)
            << "temporary file left: " << entry.path();
}

// What an output may already be, and what becomes of it.
struct OutputCase {
    const char* name;
    // Runs after SetUp and before the exporter, in the test's directory. A plain function pointer
    // is enough because the lambdas below capture nothing.
    void (*prepare)();
    std::vector<std::string> args;
    int status;
    const char* message;  // a part of standard error; "" for none
    // Checked once the exporter has ended, on the files by their names; it may rely on what
    // prepare made.
    bool (*holds)();      // afterwards
    bool needs_root = false;
    friend void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }
};

// Tells a newly written picture from the one byte that prepare put there. The width fits the
// default scale only, so a case that passes --scale cannot use it.
bool is_png(const char* path)
{
    return read_png(path).width == 320;
}

// A memory device node (1, minor): 3 is null, 7 is full.
void make_device(const char* name, unsigned minor)
{
    // ASSERT_EQ needs a function returning void and leaves just this one: after a failed mknod the
    // failure is recorded and the test goes on.
    ASSERT_EQ(mknod(name, S_IFCHR | 0666, makedev(1, minor)), 0);
}

class Outputs : public CommandLine, public testing::WithParamInterface<OutputCase> {};

TEST_P(Outputs, WrittenOnlyAsTheyMayBe)
{
    const OutputCase& c = GetParam();
    if (c.needs_root && geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    c.prepare();
    std::vector<std::string> args = {"--seed", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = run_tool(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // An empty message is found at position 0 of any text, so the cases that give none do not
    // check that standard error is empty.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(c.holds());
    // Recursive because outputs also land in sub, directly or through link.png, and a temporary
    // could be left there beside its target.
    for (const auto& entry : fs::recursive_directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().find(".huewave-export"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Outputs,
    testing::Values(OutputCase{
                        "private_file_keeps_its_mode",
                        [] {
                            write_bytes("out.png", {1});
                            // Narrower than what a new file would get under a common umask, so the
                            // mode seen afterwards must have been carried over from the old file.
                            chmod("out.png", 0600);
                        },
                        {"--png", "out.png"},
                        0,
                        "",
                        [] { return is_png("out.png") && (fs::status("out.png").permissions() == fs::perms(0600)); }},
                    OutputCase{"link_leads_to_the_file_written",
                               [] {
                                   write_bytes("sub/real.png", {1});
                                   // Renaming a finished file over link.png would replace the link
                                   // itself. The case asks for both: the link is still a link, and
                                   // the picture is in the file it leads to.
                                   fs::create_symlink("sub/real.png", "link.png");
                               },
                               {"--png", "link.png"},
                               0,
                               "",
                               [] { return fs::is_symlink("link.png") && is_png("sub/real.png"); }},
                    // Private device nodes, never the system's: a faulty build run as
                    // root would replace those.
                    OutputCase{"null_device_is_written_in_place",
                               [] { make_device("null", 3); },
                               {"--png", "null", "--gif", "sub/out.gif"},
                               0,
                               "",
                               [] { return fs::is_character_file("null") && fs::file_size("sub/out.gif") > 0; },
                               true},
                    OutputCase{"full_device_is_reported",
                               [] { make_device("full", 7); },
                               {"--gif", "full"},
                               1,
                               "cannot write 'full': No space left on device",
                               [] { return fs::is_character_file("full"); },
                               true},
                    // A device cannot be gone back over: the MP4 comes in
                    // fragments, the WebM without an index.
                    OutputCase{"videos_stream_to_devices",
                               [] {
                                   // Two nodes for the same device, because naming one file for
                                   // two outputs is refused as a usage error.
                                   make_device("null", 3);
                                   make_device("also-null", 3);
                               },
                               {"--mp4", "null", "--webm", "also-null", "--frames", "4"},
                               0,
                               "",
                               [] { return fs::is_character_file("null") && fs::is_character_file("also-null"); },
                               true},
                    OutputCase{"full_device_is_reported_for_a_video",
                               [] { make_device("full", 7); },
                               {"--mp4", "full", "--scale", "1"},
                               1,
                               "cannot write 'full': No space left on device",
                               [] { return fs::is_character_file("full"); },
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

// "-" is standard output for every format: the same bytes as a file
// where a stream can hold them, else the same frames as a stream (MP4 in
// fragments, WebM without an index); no file named "-" appears.
TEST_F(CommandLine, DashIsStandardOutputForEveryFormat)
{
    struct Case {
        const char* option;
        bool same_bytes;  // as the file; else the same frames
    };
    const Case cases[] = {{"--png", true},  {"--dta", true},  {"--gif", true},  {"--webp", true},
                          {"--apng", true}, {"--mp4", false}, {"--webm", false}};
    for (const Case& c : cases) {
        // The same arguments serve both runs, and the target alone differs. Neither target has an
        // extension, so the option has to decide the format.
        const std::vector<std::string> args = {"--seed", "4", "--frames", "3", "--scale", "2", c.option};
        std::vector<std::string> to_file = args, to_output = args;
        to_file.push_back("file");
        to_output.push_back("-");
        ASSERT_EQ(run_tool(to_file).status, 0) << c.option;
        // Listed after the first run, so that "file" is already in it and the streaming run must
        // add nothing.
        auto before = dir.listing();
        Result r = run_tool(to_output);
        EXPECT_EQ(r.status, 0) << c.option << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.option;
        EXPECT_EQ(dir.listing(), before) << c.option;
        std::vector<uint8_t> file = read_bytes("file"), out(r.out.begin(), r.out.end());
        ASSERT_FALSE(out.empty()) << c.option;
        if (c.same_bytes) {
            // Compared outside the macro, so a mismatch does not print two whole files.
            EXPECT_TRUE(out == file) << c.option;
            continue;
        }
        // The decoder takes a path, so the captured stream is stored first. The bytes of the two
        // videos differ in their container, so the decoded frames and their start times are
        // compared instead.
        write_bytes("streamed", out);
        DecodedVideo streamed = decode_video("streamed"), named = decode_video("file");
        EXPECT_EQ(streamed.frames.size(), 3u) << c.option;
        EXPECT_TRUE(streamed.frames == named.frames) << c.option;
        EXPECT_EQ(streamed.starts, named.starts) << c.option;
        // The box that opens each fragment of a fragmented MP4; finding it shows that the stream
        // was really written in pieces and needs no index filled in at the end.
        const std::string moof = "moof";
        if (std::string(c.option) == "--mp4") {
            EXPECT_NE(std::search(out.begin(), out.end(), moof.begin(), moof.end()), out.end());
        }
    }
}

// Numbers are decimal: 010 is ten, as the seed huewave's clock gives.
TEST_F(CommandLine, LeadingZerosAreDecimal)
{
    ASSERT_EQ(run_tool({"--seed", "010", "--frames", "010", "--png", "a.png"}).status, 0);
    ASSERT_EQ(run_tool({"--seed", "10", "--frames", "10", "--png", "b.png"}).status, 0);
    // Read as octal, 010 would be 8. This third run shows that 8 gives another picture, so the
    // match of the first two cannot come from the numbers being ignored.
    ASSERT_EQ(run_tool({"--seed", "8", "--frames", "8", "--png", "c.png"}).status, 0);
    EXPECT_EQ(read_png("a.png"), read_png("b.png"));
    EXPECT_NE(read_png("a.png"), read_png("c.png"));
}

// Interrupted while writing a long GIF or video: the temporary goes with
// the process, which ends as the signal ends it.
TEST_F(CommandLine, SignalLeavesNoTemporary)
{
    struct Interruption {
        std::vector<const char*> output;
        int signal_number;
    };
    // The videos need --scale 1. At their usual 1280x960, 60000 frames would count as some 68 GiB
    // and be refused for size before anything was written; at 320x200 they count as about 3.6 GiB,
    // under the 4 GiB limit.
    const Interruption interruptions[] = {{{"--gif", "out.gif"}, SIGINT},
                                          {{"--gif", "out.gif"}, SIGTERM},
                                          {{"--gif", "out.gif"}, SIGHUP},
                                          {{"--mp4", "out.mp4", "--scale", "1"}, SIGTERM},
                                          {{"--webm", "out.webm", "--scale", "1"}, SIGINT}};
    auto before = dir.listing();
    for (const Interruption& interruption : interruptions) {
        const char* format = interruption.output[0];
        int number = interruption.signal_number;
        // Forked here and not through run_tool, which returns only after the exporter has ended,
        // while this test needs its process id during the run.
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            // Enough frames that the exporter is still at work when the signal comes.
            std::vector<const char*> argv = {HUEWAVE_EXPORT_BINARY, "--seed", "1", "--frames", "60000"};
            argv.insert(argv.end(), interruption.output.begin(), interruption.output.end());
            argv.push_back(nullptr);
            execv(argv[0], const_cast<char**>(argv.data()));
            _exit(127);
        }
        // True once a temporary holds more than 100000 bytes. Its mere existence would not do: the
        // signal has to arrive while frames are being written.
        auto writing = [] {
            for (const auto& entry : fs::directory_iterator("."))
                if (entry.path().filename().string().rfind(".huewave-export", 0) == 0 && entry.file_size() > 100000)
                    return true;
            return false;
        };
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!writing() && std::chrono::steady_clock::now() < deadline)
            usleep(10000);
        // An expectation and not an assertion, so that a failure still goes on to signal and
        // collect the child instead of leaving it running.
        EXPECT_TRUE(writing()) << format << " " << number;
        kill(pid, number);
        int status = 0;
        waitpid(pid, &status, 0);
        // Death by the signal itself is required. An exporter that removed its temporary and then
        // called exit, even with a non-zero status, would fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << format << " " << number;
        EXPECT_EQ(dir.listing(), before) << format << " " << number;
    }
}

// Standard output's reader gone: the run ends as a pipe's writer does,
// and the GIF it was making beside leaves no temporary.
TEST_F(CommandLine, ReaderGoneLeavesNoTemporary)
{
    auto before = dir.listing();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    close(out[0]);  // nobody reads
    // Forked after the read end is closed, so neither process holds a copy. A copy in the child
    // would make it a reader of its own pipe, and no write would raise SIGPIPE.
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // An ignored SIGPIPE is inherited across exec. If the test runner ignores it, the exporter
        // would see a failed write instead of the signal, so the default is restored.
        signal(SIGPIPE, SIG_DFL);
        // The GIF is there to have a temporary open at the moment the write to standard output
        // ends the process.
        execl(HUEWAVE_EXPORT_BINARY, HUEWAVE_EXPORT_BINARY, "--seed", "1", "--frames", "20000", "--gif", "out.gif",
              "--mp4", "-", "--scale", "1", nullptr);
        _exit(127);
    }
    close(out[1]);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // There is no pipe to wait on here, so the child is polled: WNOHANG gives 0 for as long as it
    // runs. One that outlives the deadline is killed and collected, and its SIGKILL then fails the
    // check below.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_EQ(dir.listing(), before);
}

// A loaded picture's -9 ranges come from --seed, 0 when it is not given.
TEST_F(CommandLine, PictureDrawsItsRandomRangesFromTheSeed)
{
    // The picture comes from a run of its own, so that the runs below differ in nothing but the
    // seed they are given.
    ASSERT_EQ(run_tool({"--seed", "3", "--dta", "varied.dta"}).status, 0);
    // Exports the fifth frame's picture with the given seed arguments and returns it decoded. It
    // uses EXPECT_EQ because an assertion cannot return from a lambda that gives back a value.
    auto png = [](std::vector<std::string> seed, const std::string& out) {
        std::vector<std::string> args = {"--picture", "varied.dta", "--options", "-9", "--frames", "5", "--png", out};
        args.insert(args.end(), seed.begin(), seed.end());
        EXPECT_EQ(run_tool(args).status, 0) << out;
        return read_png(out);
    };
    RgbImage unseeded = png({}, "a.png");
    EXPECT_EQ(png({"--seed", "0"}, "b.png"), unseeded);
    // Without a seed that changes the picture, the equality above would hold even if --seed were
    // ignored along with --picture.
    EXPECT_NE(png({"--seed", "4321"}, "c.png"), unseeded);
}

// --every-frame keeps all six frames a GIF would otherwise thin to four;
// --crf trades a video's size for fidelity.
TEST_F(CommandLine, AnimationSettingsReachTheirFiles)
{
    // Counts the images in a GIF by reading it whole; -1 means it could not be opened or read,
    // which matches no expected count.
    auto gif_frames = [](const char* path) {
        int error = 0, count = -1;
        GifFileType* gif = DGifOpenFileName(path, &error);
        if (gif && DGifSlurp(gif) == GIF_OK)
            count = gif->ImageCount;
        if (gif)
            DGifCloseFile(gif, &error);
        return count;
    };
    ASSERT_EQ(run_tool({"--seed", "2", "--frames", "6", "--gif", "thin.gif"}).status, 0);
    ASSERT_EQ(run_tool({"--seed", "2", "--frames", "6", "--every-frame", "--gif", "all.gif"}).status, 0);
    EXPECT_EQ(gif_frames("thin.gif"), 4);
    EXPECT_EQ(gif_frames("all.gif"), 6);

    // A lower CRF means finer quality and more bytes. Asking for twice the size, not just a larger
    // file, leaves no room for chance differences between two encodings. The WebM runs write over
    // the MP4 files of the round before.
    for (const char* format : {"--mp4", "--webm"}) {
        ASSERT_EQ(run_tool({"--seed", "2", "--frames", "4", "--scale", "2", "--crf", "10", format, "fine"}).status, 0);
        ASSERT_EQ(run_tool({"--seed", "2", "--frames", "4", "--scale", "2", "--crf", "40", format, "coarse"}).status,
                  0);
        EXPECT_GT(fs::file_size("fine"), 2 * fs::file_size("coarse")) << format;
    }
}

// A video whose encoder would take more memory than the process may have
// is refused before any work, in words; a smaller one is written.
TEST_F(CommandLine, VideoTooLargeForTheMemoryIsRefusedInWords)
{
#if defined(__SANITIZE_ADDRESS__)
    // GCC announces AddressSanitizer with a macro, Clang through __has_feature. The latter is
    // asked in an #if of its own, because a compiler without __has_feature could not parse the
    // call in the #elif line.
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
#endif
    // 2147483648 bytes. The unsigned long long matters: 2 << 30 does not fit a 32-bit int.
    const rlim_t two_gib = 2ull << 30;
    auto before = dir.listing();
    for (const char* format : {"--mp4", "--webm"}) {
        // 320 times 16 by 240 times 16 gives the 5120x3840 that the message must name. A status of
        // 1 with one line shows that the exporter worked out the need beforehand and did not die
        // of a failed allocation.
        Result r = run_tool({"--seed", "1", "--scale", "16", "--aspect", format, "big"}, RLIM_INFINITY, two_gib);
        EXPECT_EQ(r.status, 1) << format;
        EXPECT_NE(r.err.find("at 5120x3840 would need about"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("of memory"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(dir.listing(), before) << format;
    }
    // The same limit with a 320x200 video, to show that the refusal depends on the size of the
    // video and not on the limit alone.
    Result small = run_tool({"--seed", "1", "--frames", "3", "--scale", "1", "--mp4", "small"}, RLIM_INFINITY, two_gib);
    EXPECT_EQ(small.status, 0) << small.err;
    EXPECT_EQ(decode_video("small").frames.size(), 3u);
}

// A setting that no output takes is said in one line; the files are
// written all the same.
TEST_F(CommandLine, SettingsThatDoNothingSaySo)
{
    struct Case {
        std::vector<std::string> args;
        const char* said;  // "" for nothing
    };
    // A setting is idle when no output is left to use it. --crf with --mp4-crf and just an MP4
    // does nothing, since the MP4 has a value of its own; add a WebM and --crf still serves that
    // one, so nothing is said.
    const Case cases[] = {
        {{"--crf", "20", "--gif", "out"}, "--crf does nothing without --mp4 or --webm"},
        {{"--crf", "20", "--webp", "out"}, "--crf does nothing without --mp4 or --webm"},
        {{"--every-frame", "--mp4", "out"}, "--every-frame does nothing without --gif"},
        {{"--every-frame", "--apng", "out"}, "--every-frame does nothing without --gif"},
        {{"--mp4-crf", "20", "--webm", "out"}, "--mp4-crf does nothing without --mp4"},
        {{"--webm-crf", "20", "--mp4", "out"}, "--webm-crf does nothing without --webm"},
        {{"--crf", "20", "--mp4-crf", "10", "--mp4", "out"}, "--crf does nothing"},
        {{"--crf", "20", "--mp4", "out", "--gif", "also"}, ""},
        {{"--crf", "20", "--mp4-crf", "10", "--mp4", "out", "--webm", "also"}, ""},
        {{"--every-frame", "--gif", "out", "--mp4", "also"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--seed", "6", "--frames", "2", "--scale", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = run_tool(args);
        std::string line = std::string("huewave-export: ") + c.said;
        EXPECT_EQ(r.status, 0) << c.said << r.err;
        EXPECT_GT(fs::file_size("out"), 0u) << c.said;
        // Tests the first character, so "" means silence is expected. The prefix built above would
        // not do for that case, as it is never empty.
        if (*c.said) {
            EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        // Removed so that a case which wrote nothing cannot pass its size check on the file of the
        // case before. Most cases make no "also", and removing a missing file is no error.
        fs::remove("out");
        fs::remove("also");
    }
}

// With both videos, each takes a quality of its own.
TEST_F(CommandLine, EachVideoHasAQualityOfItsOwn)
{
    const std::vector<std::string> args = {"--seed", "2", "--frames", "4", "--scale", "2"};
    // The two runs cross over: the first has a fine MP4 and a coarse WebM, the second the reverse.
    // If one value ruled both videos, or the two were exchanged, at least one of the comparisons
    // at the end would fail.
    std::vector<std::string> fine_mp4 = args, fine_webm = args;
    fine_mp4.insert(fine_mp4.end(), {"--mp4", "a.mp4", "--webm", "a.webm", "--mp4-crf", "10", "--webm-crf", "55"});
    fine_webm.insert(fine_webm.end(), {"--mp4", "b.mp4", "--webm", "b.webm", "--mp4-crf", "40", "--webm-crf", "10"});
    Result a = run_tool(fine_mp4), b = run_tool(fine_webm);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_GT(fs::file_size("a.mp4"), 2 * fs::file_size("b.mp4"));
    EXPECT_GT(fs::file_size("b.webm"), 2 * fs::file_size("a.webm"));
}

// The value -3 begins with a dash, yet must be taken as the argument of --options in both
// spellings. The third run, without it, shows that -3 changes the picture, so the match of the
// first two means that it was passed on.
TEST_F(CommandLine, OptionsAreOneArgumentEvenWhenTheyLookLikeFlags)
{
    EXPECT_EQ(run_tool({"--seed", "0", "--options", "-3", "--png", "a.png"}).status, 0);
    EXPECT_EQ(run_tool({"--seed", "0", "--options=-3", "--png", "b.png"}).status, 0);
    EXPECT_EQ(run_tool({"--seed", "0", "--png", "c.png"}).status, 0);
    EXPECT_EQ(read_png("a.png"), read_png("b.png"));
    EXPECT_NE(read_png("a.png"), read_png("c.png"));
}

TEST_F(CommandLine, HelpNamesEveryOption)
{
    Result r = run_tool({"--help"});
    EXPECT_EQ(r.status, 0);
    // Besides the option names, the list holds values that a user needs to be told, such as the
    // default video size and the frame rate. Each word is its own expectation, so one run names
    // all that are absent.
    for (const char* word : {"--seed",
                             "--picture",
                             "--options",
                             "--frames",
                             "--png",
                             "--gif",
                             "--every-frame",
                             "--mp4",
                             "--webm",
                             "--webp",
                             "--apng",
                             "--crf",
                             "--mp4-crf",
                             "--webm-crf",
                             "--dta",
                             "--scale",
                             "--aspect",
                             "-M",
                             "-S",
                             "2/100 s",
                             "96/70 s",
                             "70 frames a second",
                             "1280x960",
                             "96",
                             "standard output"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

}  // namespace
