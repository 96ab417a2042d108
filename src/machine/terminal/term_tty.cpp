#include "machine/terminal/term_tty.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "machine/host/host_break.h"

static termios modes_before, raw_modes;
static bool raw;
static bool lost;
// A break came while output was being sent: the terminal may have stopped
// reading, so what is left to say is said only if it is taken at once.
static bool output_cut;
static bool last_write_cut;  // the latest write stopped before its end
static volatile std::sig_atomic_t resized, stop_asked, continued;

// The signals watched while raw, and what they did before.
struct Watched {
    int number;
    void (*handler)(int);
    struct sigaction before;
};

static void on_resize(int)
{
    resized = 1;
}
static void on_stop(int)
{
    stop_asked = 1;
}
static void on_continue(int)
{
    continued = 1;
}

static Watched watched[] = {
    {SIGWINCH, on_resize, {}},
    {SIGTSTP, on_stop, {}},
    {SIGCONT, on_continue, {}},
    {SIGPIPE, SIG_IGN, {}},  // a closed terminal shows as EPIPE/EIO
};

const char* terminal_missing()
{
    if (!isatty(STDIN_FILENO))
        return "standard input is not a terminal";
    if (!isatty(STDOUT_FILENO))
        return "standard output is not a terminal";
    return nullptr;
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

static void watch_signals()
{
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    for (Watched& w : watched) {
        action.sa_handler = w.handler;  // no SA_RESTART: a wait ends to answer it
        sigaction(w.number, &action, &w.before);
        if (w.number == SIGTSTP && w.before.sa_handler == SIG_IGN)
            sigaction(w.number, &w.before, nullptr);  // started where stopping is not wanted
    }
}

static void unwatch_signals()
{
    for (Watched& w : watched)
        sigaction(w.number, &w.before, nullptr);
}

void enter_raw_mode()
{
    if (raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
        return;
    }
    watch_signals();
    raw = true;
    if (tcgetattr(STDIN_FILENO, &modes_before) != 0) {
        lost = true;
        return;
    }
    raw_modes = modes_before;
    cfmakeraw(&raw_modes);
    raw_modes.c_oflag = modes_before.c_oflag;  // output untouched: only input goes raw
    raw_modes.c_cc[VMIN] = 1;
    raw_modes.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: keys typed ahead are kept.
    tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
}

void leave_raw_mode()
{
    if (!raw)
        return;
    raw = false;
    // TCSANOW without dropping pending keys, which belong to the shell.
    // Only input modes change, so output already sent needs no draining
    // (and a terminal that stopped reading would never drain it).
    tcsetattr(STDIN_FILENO, TCSANOW, &modes_before);
    unwatch_signals();
}

static bool take(volatile std::sig_atomic_t& flag)
{
    if (!flag)
        return false;
    flag = 0;
    return true;
}

bool take_resize()
{
    return take(resized);
}
bool take_stop()
{
    return take(stop_asked);
}
bool take_continue()
{
    return take(continued);
}

void stop_as_asked()
{
    raise(SIGTSTP);  // the disposition from before: stops, unless it was ignored
    continued = 0;   // the caller comes back in as a continue asks
}

static bool wait_for_room(int timeout_ms)
{
    pollfd out = {STDOUT_FILENO, POLLOUT, 0};
    return poll(&out, 1, timeout_ms) > 0 && (out.revents & POLLOUT);
}

void write_terminal(const char* data, size_t n)
{
    last_write_cut = false;
    while (n > 0 && !lost) {
        if (break_pending()) {
            output_cut = last_write_cut = true;
            return;
        }
        ssize_t written = write(STDOUT_FILENO, data, n);
        if (written > 0) {
            data += written;
            n -= static_cast<size_t>(written);
        } else if (written < 0 && errno == EAGAIN) {
            wait_for_room(100);
        } else if (!(written < 0 && errno == EINTR)) {
            lost = true;  // EIO, EPIPE: nobody is watching any more
        }
    }
}

void write_terminal_last(const char* data, size_t n)
{
    const int patience_ms = 100;
    if (!output_cut && !break_pending()) {
        write_terminal(data, n);
        return;
    }
    while (n > 0 && !lost && wait_for_room(patience_ms)) {
        ssize_t written = write(STDOUT_FILENO, data, n);
        if (written <= 0)
            return;
        data += written;
        n -= static_cast<size_t>(written);
    }
}

bool terminal_output_cut()
{
    return last_write_cut;
}

void give_back_typed(const char* data, size_t n)
{
    for (size_t i = 0; i < n && !lost; ++i)
        if (ioctl(STDIN_FILENO, TIOCSTI, data + i) != 0)
            return;  // not allowed here: they are lost
}

bool terminal_readable(int64_t timeout_ns)
{
    if (lost)
        return false;
    pollfd in = {STDIN_FILENO, POLLIN, 0};
    timespec timeout = {static_cast<time_t>(timeout_ns / 1000000000), static_cast<long>(timeout_ns % 1000000000)};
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
