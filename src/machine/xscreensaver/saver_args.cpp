/*
 * Turns the saver's argument words into a SaverArgs, chooses the window to draw in, and builds the
 * argument list for the program itself. parse_saver_args hands single letters to take_short and
 * matches longer names on its own. It and saver_window both read window numbers through
 * parse_window_id, so the same forms are accepted from either source. Of the parsed options, only
 * pace, shift and flicker are passed on as words.
 */
#include "machine/xscreensaver/saver_args.h"

#include <cstring>

// Takes decimal, or hexadecimal after 0x: 0x1a is 1 * 16 + 10 = 26. The whole string must be
// digits, and id is written only on success.
bool parse_window_id(const char* text, uint32_t* id)
{
    unsigned base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    if (*text == '\0')
        return false;
    uint64_t value = 0;
    for (; *text != '\0'; ++text) {
        char c = *text;
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        value = value * base + digit;
        // Tested after each digit, so value is below 2^32 before the next multiplication and
        // cannot overflow its 64 bits.
        if (value > 0xffffffffu)
            return false;
    }
    // Zero is refused because saver_window takes a window_id of 0 to mean that none was given.
    if (value == 0)
        return false;
    *id = static_cast<uint32_t>(value);
    return true;
}

// "-x": one of the program's options, or -h.
static bool take_short(char letter, SaverArgs& args)
{
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    // A repeated option overwrites the earlier one: -1 -5 leaves 5.
    if (letter >= '1' && letter <= '8')
        args.shift = letter;
    else if (letter == '9')
        args.flicker = true;
    else if (letter == 'F' || letter == 'M' || letter == 'S')
        args.pace = letter;
    else if (letter == 'H')
        args.help = true;
    else
        return false;
    return true;
}

// On failure, bad points at the option word at fault, even when its separate value was the
// unreadable part, and args keeps what was set before it. On success bad is null.
bool parse_saver_args(int argc, char** argv, SaverArgs& args, const char** bad)
{
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        *bad = word;
        if (word[0] != '-' || word[1] == '\0')
            return false;
        if (word[2] == '\0') {
            if (!take_short(word[1], args))
                return false;
            continue;
        }
        // One dash or two are accepted, and length stops before an equals sign, so the name is
        // compared without its value.
        const char* name = word + (word[1] == '-' ? 2 : 1);
        const char* value = std::strchr(name, '=');
        size_t length = value ? static_cast<size_t>(value - name) : std::strlen(name);
        auto is = [&](const char* option) {
            return std::strlen(option) == length && !std::strncmp(name, option, length);
        };
        if (is("window-id")) {
            // The number may be the next word, which is then skipped by the loop, or follow the
            // equals sign.
            if (!value && i + 1 < argc)
                value = argv[++i];
            else if (value)
                ++value;
            if (!value || !parse_window_id(value, &args.window_id))
                return false;
        } else if (value) {
            return false;
        } else if (is("root")) {
            args.root = true;
        } else if (is("keep")) {
            args.keep = true;
        } else if (is("help")) {
            args.help = true;
        } else if (is("version")) {
            args.version = true;
        } else {
            return false;
        }
    }
    *bad = nullptr;
    return true;
}

// An id from the arguments comes first, then env_window, then root, then a window of its own. An
// env_window that does not parse is reported as unreadable instead of falling through to the later
// choices.
SaverWindow saver_window(const SaverArgs& args, const char* env_window)
{
    if (args.window_id != 0)
        return {WindowSource::id, args.window_id};
    uint32_t id = 0;
    if (env_window)
        return parse_window_id(env_window, &id) ? SaverWindow{WindowSource::id, id}
                                                : SaverWindow{WindowSource::unreadable, 0};
    if (args.root)
        return {WindowSource::root, 0};
    return {WindowSource::own, 0};
}

// Words point at name, picture and line.options without copying, so these must outlast their use.
// Pace M with flicker gives name, -M, -9, picture and a count of 4, the closing null not counted.
void make_program_command_line(const SaverArgs& args, char* name, char* picture, ProgramCommandLine& line)
{
    const char letters[ProgramCommandLine::most_options] = {args.pace, args.shift, args.flicker ? '9' : '\0'};
    int n = 0;
    line.words[n++] = name;
    int made = 0;
    for (char letter : letters) {
        if (letter == '\0')
            continue;
        char* word = line.options[made++];
        word[0] = '-';
        word[1] = letter;
        word[2] = '\0';
        line.words[n++] = word;
    }
    line.words[n++] = picture;
    line.words[n] = nullptr;
    line.count = n;
}
