#include "machine/terminal/term_tty.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

static termios modes_before;
static bool raw;
static bool lost;
static volatile std::sig_atomic_t resized;
static struct sigaction resize_action_before, pipe_action_before;

bool terminal_attached()
{
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

void terminal_size(int& cols, int& rows)
{
    winsize size = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        cols = size.ws_col;
        rows = size.ws_row;
    } else {
        cols = 80;
        rows = 24;
    }
}

static void on_resize(int)
{
    resized = 1;
}

static void watch_signals()
{
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_resize;  // no SA_RESTART: a wait ends to repaint
    sigaction(SIGWINCH, &action, &resize_action_before);
    action.sa_handler = SIG_IGN;    // a closed terminal shows as EPIPE/EIO
    sigaction(SIGPIPE, &action, &pipe_action_before);
}

static void unwatch_signals()
{
    sigaction(SIGWINCH, &resize_action_before, nullptr);
    sigaction(SIGPIPE, &pipe_action_before, nullptr);
}

void enter_raw_mode()
{
    if (raw)
        return;
    watch_signals();
    raw = true;
    if (tcgetattr(STDIN_FILENO, &modes_before) != 0) {
        lost = true;
        return;
    }
    termios modes = modes_before;
    cfmakeraw(&modes);
    modes.c_oflag = modes_before.c_oflag;  // output untouched: only input goes raw
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: keys typed ahead are kept.
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
}

void leave_raw_mode()
{
    if (!raw)
        return;
    raw = false;
    // TCSADRAIN: after the last output, and without dropping pending keys,
    // which belong to the shell.
    tcsetattr(STDIN_FILENO, TCSADRAIN, &modes_before);
    unwatch_signals();
}

bool take_resize()
{
    if (!resized)
        return false;
    resized = 0;
    return true;
}

void write_terminal(const char* data, size_t n)
{
    while (n > 0 && !lost) {
        ssize_t written = write(STDOUT_FILENO, data, n);
        if (written > 0) {
            data += written;
            n -= static_cast<size_t>(written);
        } else if (written < 0 && errno == EAGAIN) {
            pollfd out = {STDOUT_FILENO, POLLOUT, 0};
            poll(&out, 1, 100);
        } else if (!(written < 0 && errno == EINTR)) {
            lost = true;  // EIO, EPIPE: nobody is watching any more
        }
    }
}

bool terminal_readable(int64_t timeout_ns)
{
    if (lost)
        return false;
    pollfd in = {STDIN_FILENO, POLLIN, 0};
    timespec timeout = {static_cast<time_t>(timeout_ns / 1000000000),
                        static_cast<long>(timeout_ns % 1000000000)};
    if (ppoll(&in, 1, &timeout, nullptr) <= 0)
        return false;
    if (in.revents & POLLIN)
        return true;
    lost = (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    return false;
}

bool read_terminal_byte(uint8_t& byte)
{
    if (lost)
        return false;
    ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1)
        return true;
    if (got == 0 || (errno != EINTR && errno != EAGAIN))
        lost = true;  // end of input: the terminal hung up
    return false;
}

bool terminal_lost()
{
    return lost;
}
