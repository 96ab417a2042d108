/*
 * Draws a progress bar on standard error when that is a terminal, redrawing one line in place and
 * erasing it on destruction.
 */
#include "progress.h"

#include <cstdio>

#include <unistd.h>

// A total below 1 becomes 1, so update can divide by it.
ProgressBar::ProgressBar(std::string label, long total)
    : label_(std::move(label)),
      total_(total > 0 ? total : 1),
      terminal_(isatty(STDERR_FILENO) != 0),
      start_(Clock::now()),
      last_draw_(start_)
{
}

ProgressBar::~ProgressBar()
{
    if (shown_)
        std::fputs("\r\033[K", stderr);
}

void ProgressBar::update(long done)
{
    if (!terminal_)
        return;
    Clock::time_point now = Clock::now();
    if (now - start_ < std::chrono::milliseconds(500) || now - last_draw_ < std::chrono::milliseconds(100))
        return;
    last_draw_ = now;
    shown_ = true;

    const int width = 40;
    // 24 of 96 done gives 24 * 40 / 96 = 10 marks.
    int filled = static_cast<int>(done * width / total_);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(width, '.');
    std::fprintf(stderr, "\r%s [%s] %ld/%ld", label_.c_str(), bar.c_str(), done, total_);
    std::fflush(stderr);
}
