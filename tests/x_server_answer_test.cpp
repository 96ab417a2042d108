// The window's first question to an X server: answered, silent, broken off
// by a break, or not reached, over the display names it reads.
#include "machine/sdl/x_server_answer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "machine/host/host_break.h"
#include "machine/host/host_clock.h"

namespace {

const int64_t short_bound_ns = 300 * ns_per_ms;

// A server of the test's own at a display number no test's X server uses: the
// abstract socket a local display name reaches, or TCP on 127.0.0.1.
// It listens but says nothing unless answer_once() is called.
class FakeServer {
public:
    explicit FakeServer(bool local)
    {
        std::random_device seed;
        std::uniform_int_distribution<unsigned> pick(local ? 40000 : 200, local ? 59000 : 2000);
        for (int tries = 0; tries < 50 && listener < 0; ++tries) {
            number = pick(seed);
            listener = local ? bind_local(number) : bind_tcp(number);
        }
    }
    ~FakeServer()
    {
        heard();
        if (listener >= 0)
            close(listener);
    }
    bool listening() const { return listener >= 0; }
    // Takes one connection in the background, reads the client's opening
    // and refuses it; heard() waits for that to be done.
    void answer_once()
    {
        answering = std::thread([this] {
            int client = accept(listener, nullptr, nullptr);
            if (client < 0)
                return;
            char opening[12];
            if (read(client, opening, sizeof opening) > 0) {
                const unsigned char refusal[8] = {0, 0, 11, 0, 0, 0, 0, 0};  // failed, no reason given
                (void)!write(client, refusal, sizeof refusal);
            }
            close(client);
        });
    }
    void heard()
    {
        if (answering.joinable())
            answering.join();
    }
    void stop_listening()
    {
        close(listener);
        listener = -1;
    }
    std::string name(const char* before, const char* after = "") const
    {
        return before + std::to_string(number) + after;
    }

private:
    static int bind_local(unsigned number)
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "/tmp/.X11-unix/X%u", number);
        socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(length));
        return listen_or_close(fd, bind(fd, reinterpret_cast<sockaddr*>(&address), size));
    }
    static int bind_tcp(unsigned number)
    {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(6000 + number));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return listen_or_close(fd, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    }
    static int listen_or_close(int fd, int bound)
    {
        if (bound == 0 && listen(fd, 4) == 0)
            return fd;
        close(fd);
        return -1;
    }

    int listener = -1;
    unsigned number = 0;
    std::thread answering;
};

TEST(XServerAnswer, AServerThatSpeaksAnswersUnderEveryNameForIt)
{
    FakeServer local(true), tcp(false);
    ASSERT_TRUE(local.listening() && tcp.listening());
    const std::string names[] = {
        local.name(":"),        local.name(":", ".0"),        local.name("unix:"),        local.name("unix/:"),
        tcp.name("127.0.0.1:"), tcp.name("127.0.0.1:", ".1"), tcp.name("tcp/127.0.0.1:"), tcp.name("[127.0.0.1]:"),
    };
    for (const std::string& name : names) {
        FakeServer& server = name.find("127.0.0.1") != std::string::npos ? tcp : local;
        server.answer_once();
        EXPECT_EQ(x_server_answer(name.c_str(), 10000 * ns_per_ms), XServerAnswer::answered) << name;
        server.heard();
    }
}

TEST(XServerAnswer, ASilentServerIsGivenUpAtTheBound)
{
    for (bool local : {true, false}) {
        FakeServer server(local);
        ASSERT_TRUE(server.listening());
        const std::string name = server.name(local ? ":" : "127.0.0.1:");
        const int64_t start = now_ns();
        EXPECT_EQ(x_server_answer(name.c_str(), short_bound_ns), XServerAnswer::silent) << name;
        EXPECT_GE(now_ns() - start, short_bound_ns) << name;
    }
}

TEST(XServerAnswer, ABreakEndsTheWait)
{
    install_break_handlers();
    FakeServer server(true);
    ASSERT_TRUE(server.listening());
    const std::string name = server.name(":");
    // One already pending, then one that comes while the server is silent
    // (were it not heard, the bound would hold the test for a minute).
    std::raise(SIGINT);
    EXPECT_EQ(x_server_answer(name.c_str(), 60000 * ns_per_ms), XServerAnswer::broken_off);
    EXPECT_TRUE(take_break());
    std::thread signaller([] {
        sleep_until_ns(now_ns() + 100 * ns_per_ms);
        std::raise(SIGTERM);
    });
    EXPECT_EQ(x_server_answer(name.c_str(), 60000 * ns_per_ms), XServerAnswer::broken_off);
    signaller.join();
    EXPECT_TRUE(take_break());
}

TEST(XServerAnswer, NoServerOrANameNotReadIsLeftToTheLibrary)
{
    FakeServer local(true), tcp(false);
    ASSERT_TRUE(local.listening() && tcp.listening());
    local.stop_listening();
    tcp.stop_listening();
    const std::string gone[] = {local.name(":"), tcp.name("127.0.0.1:")};
    for (const std::string& name : gone)
        EXPECT_EQ(x_server_answer(name.c_str(), short_bound_ns), XServerAnswer::not_reached) << name;
    const char* const unread[] = {
        nullptr, "", "/tmp/launch-1/org.example:0", "host::0", ":", ":x", "nowhere", "decnet/host:0", ":99999",
    };
    for (const char* name : unread)
        EXPECT_EQ(x_server_answer(name, short_bound_ns), XServerAnswer::not_reached) << (name ? name : "(none)");
}

}  // namespace
