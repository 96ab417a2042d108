// windows_check.h - how a check run under Windows (or Wine) fails: no test
// framework is built for Windows here, so each failed check prints a line,
// and the program's exit status is the number of failures.
#ifndef HUEWAVE_TESTS_WIN32_WINDOWS_CHECK_H
#define HUEWAVE_TESTS_WIN32_WINDOWS_CHECK_H

#include <cstdio>

inline int failures;

inline void check(bool ok, const char* what, const char* detail = "")
{
    if (!ok) {
        std::printf("FAIL %s %s\n", what, detail);
        ++failures;
    }
}

#endif
