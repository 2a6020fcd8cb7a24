/*
 * Serves one loopback connection from a background thread. The constructor binds, listens and only
 * then starts serve(), which collects the request and answers; finish() stops and joins the thread
 * before handing the request over.
 */
#include "tests/board_firmware/OneShotHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace boardfw {

OneShotHttpServer::OneShotHttpServer(uint16_t wanted) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return;
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(wanted);
    socklen_t size = sizeof a;
    // getsockname() fills in the port the system chose when 0 was asked for.
    ok = ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
         ::listen(listener_, 4) == 0 &&
         ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) == 0;
    if (!ok) return;
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
}

OneShotHttpServer::~OneShotHttpServer() {
    finish();
    if (listener_ >= 0) ::close(listener_);
}

std::string OneShotHttpServer::finish() {
    stop_ = true;
    // The join makes request_ readable without a lock, and joinable() lets the destructor call
    // finish() again.
    if (thread_.joinable()) thread_.join();
    return request_;
}

void OneShotHttpServer::serve() {
    pollfd p{listener_, POLLIN, 0};
    // The 100 ms timeout bounds how long finish() waits when no client connects.
    while (!stop_ && ::poll(&p, 1, 100) <= 0) {
    }
    if (stop_) return;
    const int c = ::accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    char buffer[1024];
    // Reading ends at the blank line after the headers or after 100 idle polls, about ten seconds
    // in total. stop_ is not checked here.
    for (int rounds = 0; request_.find("\r\n\r\n") == std::string::npos && rounds < 100;) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 100) <= 0) {
            ++rounds;
            continue;
        }
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request_.append(buffer, size_t(n));
    }
    const std::string page = "HTTP/1.0 200 OK\r\n\r\nhello from the host\n";
    (void)::send(c, page.data(), page.size(), MSG_NOSIGNAL);
    ::close(c);
}

}  // namespace boardfw
