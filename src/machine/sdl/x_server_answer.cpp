// x_server_answer.cpp - the X server's first word, asked for on a
// connection of the window's own, with a bound.
#include "machine/sdl/x_server_answer.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "machine/host/display_answer.h"

namespace {

// Display n listens on TCP port 6000 + n.
const unsigned first_tcp_port = 6000;
// The highest number whose port still fits 16 bits: 65535 - 6000 = 59535.
const unsigned last_display_number = 65535 - first_tcp_port;

struct DisplayName {
    bool local;      // the server's unix socket
    char host[256];  // else its host, for TCP
    unsigned number;
};

// Compares a piece of a longer string that has no terminator of its own. The length test comes
// first, so "uni" does not pass for "unix".
bool is(const char* text, size_t length, const char* word)
{
    return length == std::strlen(word) && std::strncmp(text, word, length) == 0;
}

// Splits [protocol/][host]:number[.screen]. ":0" gives local and number 0; "tcp/box:1.0" gives
// host "box" and number 1, the screen being ignored. On false, name may be partly filled and must
// not be used.
bool read_name(const char* display, DisplayName* name)
{
    if (!display || display[0] == '/')  // a socket's path: not a name read here
        return false;
    // The last colon, since an IPv6 host has colons of its own, as in "[::1]:0".
    const char* colon = std::strrchr(display, ':');
    if (!colon)
        return false;
    const char* host = display;
    const char* slash = static_cast<const char*>(std::memchr(display, '/', static_cast<size_t>(colon - display)));
    bool unix_protocol = false;
    if (slash) {
        const size_t length = static_cast<size_t>(slash - display);
        unix_protocol = is(display, length, "unix");
        if (!unix_protocol && !is(display, length, "tcp") && !is(display, length, "inet") &&
            !is(display, length, "inet6"))
            return false;
        host = slash + 1;
    }
    size_t host_length = static_cast<size_t>(colon - host);
    if (host_length > 0 && host[host_length - 1] == ':')  // DECnet's host::number
        return false;
    char* end = nullptr;
    const unsigned long number = std::strtoul(colon + 1, &end, 10);
    // Refuses a missing number and trailing characters other than a screen's dot. A number too
    // long for strtoul comes back as ULONG_MAX, which the range test refuses as well.
    if (end == colon + 1 || (*end != '\0' && *end != '.') || number > last_display_number)
        return false;
    name->number = static_cast<unsigned>(number);
    // Without a protocol, an empty host or "unix" means the local socket; "unix/" means it
    // whatever host follows.
    name->local = unix_protocol || (!slash && (host_length == 0 || is(host, host_length, "unix")));
    // The brackets only set an IPv6 address apart from the number; getaddrinfo wants it bare,
    // "::1".
    if (host_length >= 2 && host[0] == '[' && host[host_length - 1] == ']') {
        ++host;
        host_length -= 2;
    }
    if (host_length == 0) {
        host = "localhost";  // tcp/:number
        host_length = std::strlen(host);
    }
    // Equal is too long as well: 255 characters and the terminator fill the array.
    if (host_length >= sizeof name->host)
        return false;
    std::memcpy(name->host, host, host_length);
    name->host[host_length] = '\0';
    return true;
}

// A connection to address: its descriptor once made, else -1 with
// *outcome closed where none can be made, or timed_out or broken_off
// where the deadline or a break came first.
int connect_within(const sockaddr* address, socklen_t length, int64_t deadline, DisplayWait* outcome)
{
    *outcome = DisplayWait::closed;
    // Non-blocking, so that connect returns at once and the waiting is done in wait_for_display,
    // under the deadline.
    const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, address, length) == 0) {
        *outcome = DisplayWait::ready;
        return fd;
    }
    if (errno == EINPROGRESS || errno == EAGAIN) {
        *outcome = wait_for_display(fd, POLLOUT, deadline);
        // A writable socket only shows that the attempt has ended; SO_ERROR tells how. A refused
        // connection is therefore ready at first and is turned into closed below.
        int error = 0;
        socklen_t size = sizeof error;
        if (*outcome == DisplayWait::ready && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            return fd;
        if (*outcome == DisplayWait::ready)
            *outcome = DisplayWait::closed;
    }
    close(fd);
    return -1;
}

int connect_local(unsigned number, int64_t deadline, DisplayWait* outcome)
{
    // The abstract socket first, as Xlib tries it, then the file.
    for (bool abstract : {true, false}) {
        // Zeroed, which also supplies the leading zero byte that marks an abstract name.
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const int length = std::snprintf(address.sun_path + (abstract ? 1 : 0), sizeof address.sun_path - 1,
                                         "/tmp/.X11-unix/X%u", number);
        // An abstract name is every byte the size covers, so a terminator must not be counted; a
        // file's path includes one. For display 0 the text is 17 bytes, and with a 2-byte family
        // field both forms come to 20.
        const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) +
                                                      static_cast<size_t>(length) + (abstract ? 0 : 1));
        const int fd = connect_within(reinterpret_cast<const sockaddr*>(&address), size, deadline, outcome);
        // Only closed moves on to the next socket. After a timeout or a break the shared deadline
        // or the user's wish has ended the attempt.
        if (fd >= 0 || *outcome != DisplayWait::closed)
            return fd;
    }
    return -1;
}

int connect_tcp(const char* host, unsigned number, int64_t deadline, DisplayWait* outcome)
{
    *outcome = DisplayWait::closed;
    char port[8];
    std::snprintf(port, sizeof port, "%u", first_tcp_port + number);
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, port, &hints, &found) != 0)
        return -1;
    int fd = -1;
    // Tries the host's addresses in turn under one deadline, going on only while each is closed.
    // The list is freed after the loop because a->ai_addr points into it.
    for (addrinfo* a = found; a && fd < 0 && *outcome == DisplayWait::closed; a = a->ai_next)
        fd = connect_within(a->ai_addr, a->ai_addrlen, deadline, outcome);
    freeaddrinfo(found);
    return fd;
}

XServerAnswer answer_of(DisplayWait wait)
{
    // closed leaves the switch and shares the final return, so the function has a result for every
    // value.
    switch (wait) {
    case DisplayWait::ready: return XServerAnswer::answered;
    case DisplayWait::timed_out: return XServerAnswer::silent;
    case DisplayWait::broken_off: return XServerAnswer::broken_off;
    case DisplayWait::closed: break;
    }
    return XServerAnswer::not_reached;
}

}  // namespace

// Reads the name, connects, sends a greeting and waits for the first sign of a reply. The reply
// itself is not read: that something came is the answer.
XServerAnswer x_server_answer(const char* display, int64_t within_ns)
{
    DisplayName name;
    if (!read_name(display, &name))
        return XServerAnswer::not_reached;
    // One deadline for connecting and replying together, so a slow connection leaves less time for
    // the answer.
    const int64_t deadline = now_ns() + within_ns;
    DisplayWait outcome;
    const int fd = name.local ? connect_local(name.number, deadline, &outcome)
                              : connect_tcp(name.host, name.number, deadline, &outcome);
    // Without a descriptor, outcome holds the reason the last attempt failed.
    if (fd < 0)
        return answer_of(outcome);
    // The opening of a little-endian client of protocol 11.0, with no
    // authentication: any server answers it, if only to refuse it.
    static const unsigned char opening[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // MSG_NOSIGNAL makes a connection already hung up a failed send, where SIGPIPE would end the
    // program. A short send counts as closed too, since the server would wait for the rest.
    if (send(fd, opening, sizeof opening, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof opening))
        outcome = wait_for_display(fd, POLLIN, deadline);
    else
        outcome = DisplayWait::closed;
    close(fd);
    return answer_of(outcome);
}
