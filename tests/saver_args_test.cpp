// huewave-saver's command line: XScreenSaver's words and the picture's
// settings, read as the program's own option parser then reads them.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/settings.h"
#include "driver/options.h"
#include "machine/xscreensaver/saver_args.h"

namespace {

std::vector<char*> argv_of(std::vector<std::string>& words)
{
    static std::string name = "huewave-saver";
    std::vector<char*> argv{name.data()};
    for (auto& w : words)
        argv.push_back(w.data());
    return argv;
}

// The words read, or a failure naming the word refused.
SaverArgs parsed(std::vector<std::string> words)
{
    std::vector<char*> argv = argv_of(words);
    SaverArgs args;
    const char* bad = "unset";
    bool read = parse_saver_args(static_cast<int>(argv.size()), argv.data(), args, &bad);
    EXPECT_TRUE(read) << "refused " << (bad ? bad : "(none)");
    EXPECT_EQ(bad, nullptr);
    return args;
}

void print_words(const std::vector<std::string>& words, std::ostream* os)
{
    for (size_t i = 0; i < words.size(); ++i)
        *os << (i ? " " : "") << words[i];
}

struct Reading {
    std::vector<std::string> words;
    bool root;
    uint32_t window_id;
    bool keep;
    // What the run's own parser makes of the options handed to it.
    uint16_t frame_delay;
    int16_t color_base;
    int16_t random_range;
};

void PrintTo(const Reading& r, std::ostream* os)
{
    print_words(r.words, os);
}

class SaverCommandLine : public testing::TestWithParam<Reading> {};

TEST_P(SaverCommandLine, ReachesTheRunAsTheProgramsOptions)
{
    const Reading& r = GetParam();
    SaverArgs args = parsed(r.words);
    EXPECT_EQ(args.root, r.root);
    EXPECT_EQ(args.window_id, r.window_id);
    EXPECT_EQ(args.keep, r.keep);

    // On the heap, sized as declared: a word past its end is the
    // sanitizer's to see.
    auto line = std::make_unique<ProgramCommandLine>();
    std::string name = "huewave-saver", picture = "/home/x/saver.dta";
    make_program_command_line(args, name.data(), picture.data(), *line);
    ASSERT_GE(line->count, 2);
    EXPECT_EQ(line->words[0], name.data());
    EXPECT_EQ(line->words[line->count - 1], picture.data());
    EXPECT_EQ(line->words[line->count], nullptr);
    reset_settings();
    parse_options(line->count, line->words);
    EXPECT_EQ(frame_delay, r.frame_delay);
    EXPECT_EQ(color_base, r.color_base);
    EXPECT_EQ(random_range, r.random_range);
    EXPECT_STREQ(picture_path, picture.c_str());  // no option word is ever taken for the path
}

INSTANTIATE_TEST_SUITE_P(Words, SaverCommandLine,
                         testing::Values(
                             // As XScreenSaver 6 starts a saver, its preview, and as older
                             // .xscreensaver files name them.
                             Reading{{"--root"}, true, 0, false, 0, 0, 0}, Reading{{"-root"}, true, 0, false, 0, 0, 0},
                             Reading{{"--window-id", "0x2A00007"}, false, 0x2a00007, false, 0, 0, 0},
                             Reading{{"-window-id", "4194312"}, false, 4194312, false, 0, 0, 0},
                             Reading{{"--window-id=0xc00003"}, false, 0xc00003, false, 0, 0, 0},
                             // The settings dialog's choices, in any order, the last of a kind
                             // counting; letters in either case.
                             Reading{{"--root", "-M", "-3", "-9", "--keep"}, true, 0, true, 60, 6, 1},
                             Reading{{"-F", "--root", "-S"}, true, 0, false, 150, 0, 0},
                             Reading{{"-2", "-7", "-f", "-keep"}, false, 0, true, 10, 32, 0},
                             Reading{{"-1", "-8", "-m"}, false, 0, false, 60, 39, 0},
                             // Every kind at once, as the settings dialog writes them.
                             Reading{{"--root", "-S", "-8", "-9", "--keep"}, true, 0, true, 150, 39, 1},
                             Reading{{}, false, 0, false, 0, 0, 0}),
                         [](const testing::TestParamInfo<Reading>& info) {
                             std::string name = std::to_string(info.index);
                             for (const std::string& w : info.param.words)
                                 for (char c : w)
                                     name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// A word that is not understood is named, whatever came before it; a
// window id that is none is named by its option.
TEST(SaverCommandLine, NamesTheWordItRefuses)
{
    struct Refusal {
        std::vector<std::string> words;
        std::string named;
    };
    const std::vector<Refusal> refusals = {
        {{"root"}, "root"},
        {{"-"}, "-"},
        {{"--"}, "--"},
        {{"-x"}, "-x"},
        {{"-0"}, "-0"},
        {{"/M"}, "/M"},
        {{"--root", "--bogus"}, "--bogus"},
        {{"--root", "picture.dta"}, "picture.dta"},
        {{"--root=1"}, "--root=1"},
        {{"--keep=yes"}, "--keep=yes"},
        {{"--window-id"}, "--window-id"},
        {{"--window-id", "0"}, "--window-id"},
        {{"--window-id", "0x"}, "--window-id"},
        {{"--window-id", "12ab"}, "--window-id"},
        {{"--window-id", "-3"}, "--window-id"},
        {{"--window-id", "0x100000000"}, "--window-id"},
        {{"--window-id="}, "--window-id="},
    };
    for (Refusal r : refusals) {
        std::vector<char*> argv = argv_of(r.words);
        SaverArgs args;
        const char* bad = nullptr;
        EXPECT_FALSE(parse_saver_args(static_cast<int>(argv.size()), argv.data(), args, &bad)) << r.named;
        ASSERT_NE(bad, nullptr) << r.named;
        EXPECT_EQ(std::string(bad), r.named);
    }
}

TEST(SaverCommandLine, HelpAndVersionAreAskedEitherWay)
{
    for (std::string word : {"--help", "-help", "-h"})
        EXPECT_TRUE(parsed({"--root", word}).help) << word;
    for (std::string word : {"--version", "-version"}) {
        SaverArgs args = parsed({word});
        EXPECT_TRUE(args.version && !args.help) << word;
    }
}

struct Where {
    std::vector<std::string> words;
    const char* env_window;  // XSCREENSAVER_WINDOW; null when unset
    WindowSource source;
    uint32_t id;
};

void PrintTo(const Where& w, std::ostream* os)
{
    print_words(w.words, os);
    *os << " XSCREENSAVER_WINDOW=" << (w.env_window ? w.env_window : "(unset)");
}

class SaverWindowChoice : public testing::TestWithParam<Where> {};

TEST_P(SaverWindowChoice, IsTheGivenIdThenXScreenSaversThenTheRootThenItsOwn)
{
    const Where& w = GetParam();
    SaverWindow chosen = saver_window(parsed(w.words), w.env_window);
    EXPECT_EQ(chosen.source, w.source);
    EXPECT_EQ(chosen.id, w.id);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaverWindowChoice,
                         testing::Values(Where{{"--root"}, "0x400008", WindowSource::id, 0x400008},
                                         Where{{"--root"}, nullptr, WindowSource::root, 0},
                                         Where{{}, "0x400008", WindowSource::id, 0x400008},
                                         Where{{"--window-id", "0x77"}, "0x400008", WindowSource::id, 0x77},
                                         Where{{"--root"}, "not a window", WindowSource::unreadable, 0},
                                         Where{{"--root"}, "", WindowSource::unreadable, 0},
                                         Where{{}, "0x", WindowSource::unreadable, 0},
                                         // Tried outside XScreenSaver: a window of its own.
                                         Where{{"-M"}, nullptr, WindowSource::own, 0},
                                         Where{{}, nullptr, WindowSource::own, 0}));

}  // namespace
