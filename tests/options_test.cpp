#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "common/settings.h"
#include "driver/options.h"

namespace {

struct Settings {
    int16_t color_base;
    int16_t random_range;
    uint16_t frame_delay;
    std::string path;
};

Settings parse(std::vector<std::string> words)
{
    reset_settings();
    std::vector<char*> argv;
    static std::string name = "huewave";
    argv.push_back(name.data());
    for (auto& w : words)
        argv.push_back(w.data());
    // parse_options keeps pointers into the words: copy the path out now.
    parse_options(static_cast<int>(argv.size()), argv.data());
    return {color_base, random_range, frame_delay, picture_path};
}

struct Case {
    std::vector<std::string> words;
    Settings expected;
};

// A row is named by its command line, so a failure (and the test's name)
// says which words were given: -9 -1 -M, "" for an empty word, \xe9 for a
// byte outside ASCII.
void print_words(const std::vector<std::string>& words, std::ostream* os)
{
    if (words.empty())
        *os << "(no words)";
    for (size_t i = 0; i < words.size(); ++i) {
        if (i)
            *os << ' ';
        if (words[i].empty())
            *os << "\"\"";
        for (unsigned char c : words[i]) {
            if (c > ' ' && c < 0x7f) {
                *os << c;
            } else {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                *os << hex;
            }
        }
    }
}

void PrintTo(const Case& c, std::ostream* os)
{
    print_words(c.words, os);
}

class Options : public testing::TestWithParam<Case> {};

TEST_P(Options, SetTheSettings)
{
    const Case& c = GetParam();
    Settings got = parse(c.words);
    EXPECT_EQ(got.color_base, c.expected.color_base);
    EXPECT_EQ(got.random_range, c.expected.random_range);
    EXPECT_EQ(got.frame_delay, c.expected.frame_delay);
    EXPECT_EQ(got.path, c.expected.path);
    EXPECT_EQ(range_end, 192);  // no option touches it
}

const char* dta = "HUEWAVE.DTA";

INSTANTIATE_TEST_SUITE_P(
    EveryRowAndEdge, Options,
    testing::Values(Case{{}, {0, 0, 0, dta}}, Case{{"-1"}, {1, 0, 0, dta}}, Case{{"-2"}, {4, 0, 0, dta}},
                    Case{{"-3"}, {6, 0, 0, dta}}, Case{{"-4"}, {12, 0, 0, dta}}, Case{{"-5"}, {19, 0, 0, dta}},
                    Case{{"-6"}, {24, 0, 0, dta}}, Case{{"-7"}, {32, 0, 0, dta}}, Case{{"-8"}, {39, 0, 0, dta}},
                    Case{{"-9"}, {0, 1, 0, dta}}, Case{{"-F"}, {0, 0, 10, dta}}, Case{{"-M"}, {0, 0, 60, dta}},
                    Case{{"-S"}, {0, 0, 150, dta}},
                    // either lead character, either case
                    Case{{"/F"}, {0, 0, 10, dta}}, Case{{"-f"}, {0, 0, 10, dta}}, Case{{"/f"}, {0, 0, 10, dta}},
                    Case{{"/m"}, {0, 0, 60, dta}}, Case{{"-s"}, {0, 0, 150, dta}}, Case{{"/8"}, {39, 0, 0, dta}},
                    // only the second character counts
                    Case{{"-12"}, {1, 0, 0, dta}}, Case{{"-Slow"}, {0, 0, 150, dta}},
                    // other characters, and a lone lead character, do nothing
                    Case{{"-"}, {0, 0, 0, dta}}, Case{{"/"}, {0, 0, 0, dta}}, Case{{"-0"}, {0, 0, 0, dta}},
                    Case{{"-x"}, {0, 0, 0, dta}}, Case{{"--"}, {0, 0, 0, dta}}, Case{{"-\xe9"}, {0, 0, 0, dta}},
                    // later options replace earlier ones of their kind; -9 stays on
                    Case{{"-F", "-S"}, {0, 0, 150, dta}}, Case{{"-2", "-7"}, {32, 0, 0, dta}},
                    Case{{"-9", "-1", "-M"}, {1, 1, 60, dta}},
                    // paths: any other word, the last one counting, mixed with options
                    Case{{"pic.dta"}, {0, 0, 0, "pic.dta"}}, Case{{"a", "-3", "b"}, {6, 0, 0, "b"}},
                    Case{{"dir/x", "-M"}, {0, 0, 60, "dir/x"}}, Case{{"x-1"}, {0, 0, 0, "x-1"}},
                    // an empty word is no path
                    Case{{"a", ""}, {0, 0, 0, "a"}}));

// A word led by '/': on a POSIX host one holding a second '/' is an
// absolute path; under the DOS rule every such word is an option.
struct SlashCase {
    std::vector<std::string> words;
    Settings posix_host, dos_rule;
};

void PrintTo(const SlashCase& c, std::ostream* os)
{
    print_words(c.words, os);
}

class SlashWords : public testing::TestWithParam<SlashCase> {};

TEST_P(SlashWords, FollowTheBuildsRule)
{
    const SlashCase& c = GetParam();
#ifdef HUEWAVE_SLASH_PATHS
    const Settings& expected = c.posix_host;
#else
    const Settings& expected = c.dos_rule;
#endif
    Settings got = parse(c.words);
    EXPECT_EQ(got.color_base, expected.color_base);
    EXPECT_EQ(got.random_range, expected.random_range);
    EXPECT_EQ(got.frame_delay, expected.frame_delay);
    EXPECT_EQ(got.path, expected.path);
}

INSTANTIATE_TEST_SUITE_P(
    AbsolutePaths, SlashWords,
    testing::Values(SlashCase{{"/home/user/pics/x.dta"}, {0, 0, 0, "/home/user/pics/x.dta"}, {0, 0, 0, dta}},
                    SlashCase{{"/M", "/tmp/a.dta"}, {0, 0, 60, "/tmp/a.dta"}, {0, 0, 60, dta}},
                    SlashCase{{"/s/x", "/3"}, {6, 0, 0, "/s/x"}, {6, 0, 150, dta}},
                    SlashCase{{"/9/"}, {0, 0, 0, "/9/"}, {0, 1, 0, dta}},
                    SlashCase{{"//"}, {0, 0, 0, "//"}, {0, 0, 0, dta}},
                    // one slash alone, or a '-' lead, keeps the option
                    SlashCase{{"/m"}, {0, 0, 60, dta}, {0, 0, 60, dta}},
                    SlashCase{{"/Slow"}, {0, 0, 150, dta}, {0, 0, 150, dta}},
                    SlashCase{{"-F/x/y"}, {0, 0, 10, dta}, {0, 0, 10, dta}},
                    SlashCase{{"pics/x.dta"}, {0, 0, 0, "pics/x.dta"}, {0, 0, 0, "pics/x.dta"}}));

}  // namespace
