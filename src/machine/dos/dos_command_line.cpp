// dos_command_line.cpp - the words of the command tail.
//
// DOS leaves the tail at offset 80h of the program segment prefix: a length
// byte, then the text as typed after the program's name, ended by CR. The
// words are copied out (the tail shares its bytes with the default disk
// transfer area) and separated at spaces and tabs; no word is empty.
#include "machine/dos/dos_platform.h"

static char words[128];
static char program_name[] = "HUEWAVE";

static bool is_separator(char c)
{
    return c == ' ' || c == '\t';
}

int split_command_line(char** argv, int max_words)
{
    const volatile uint8_t* tail = reinterpret_cast<const volatile uint8_t*>(0x80);
    uint8_t length = tail[0];
    if (length > 126)
        length = 126;

    uint8_t n = 0;
    for (; n < length && tail[1 + n] != '\r'; ++n)
        words[n] = static_cast<char>(tail[1 + n]);
    words[n] = '\0';

    int argc = 0;
    argv[argc++] = program_name;
    char* p = words;
    while (*p != '\0' && argc < max_words) {
        if (is_separator(*p)) {
            *p++ = '\0';
            continue;
        }
        argv[argc++] = p;
        while (*p != '\0' && !is_separator(*p))
            ++p;
    }
    argv[argc] = nullptr;
    return argc;
}
