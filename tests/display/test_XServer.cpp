// The tests' virtual X server: a program whose connection the server has taken but whose
// set-up it has not answered yet keeps it when the last other client leaves (the window tests
// poll with a tool that comes and goes while the program under test connects).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "tests/display/XServer.h"

namespace {

// A connection to the server's socket in the abstract namespace, the one X clients try first.
int connectTo(const std::string& display) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + display.substr(1);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(XServer, AClientStillConnectingOutlivesTheLastOtherClientLeaving) {
    display_test::XServer x;
    if (!x.ok()) GTEST_SKIP() << "no virtual X server: " << x.why();
    if (display_test::findProgram("xwininfo").empty()) GTEST_SKIP() << "xwininfo is not installed";
    const int fd = connectTo(x.display());
    ASSERT_GE(fd, 0) << "no connection to " << x.display();
    // A client connecting after this one is taken after it: once it has had its answer and
    // gone, the server holds this connection, set-up unanswered, and no other client.
    ASSERT_EQ(x.run("xwininfo", {"-root"}), 0);
    // Set-up, little-endian, protocol 11.0, no authorisation; the answer's first byte is 1 on
    // success.
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(send(fd, setup, sizeof setup, MSG_NOSIGNAL), ssize_t(sizeof setup))
        << "the server closed the connection: " << std::strerror(errno);
    unsigned char answer[8] = {};
    ssize_t got = 0;
    while (got < ssize_t(sizeof answer)) {
        const ssize_t n = recv(fd, answer + got, sizeof answer - size_t(got), 0);
        if (n <= 0) break;
        got += n;
    }
    close(fd);
    ASSERT_EQ(got, ssize_t(sizeof answer)) << "the server closed the connection";
    EXPECT_EQ(answer[0], 1) << "set-up refused";
}

}  // namespace
