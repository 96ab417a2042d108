// progress.h - a progress bar on standard error for work that takes a while.
//
// Shown only when standard error is a terminal, and only once the work
// has run for half a second, so short exports stay silent. Redrawn at most
// ten times a second; wiped when done.
#ifndef HUEWAVE_EXPORT_PROGRESS_H
#define HUEWAVE_EXPORT_PROGRESS_H

#include <chrono>
#include <string>

class ProgressBar {
public:
    ProgressBar(std::string label, long total);
    ~ProgressBar();
    void update(long done);

private:
    using Clock = std::chrono::steady_clock;
    std::string label_;
    long total_;
    bool terminal_;
    bool shown_ = false;
    Clock::time_point start_, last_draw_;
};

#endif
