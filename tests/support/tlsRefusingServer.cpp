#include "tests/support/tlsRefusingServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/testServer.h"

namespace tqtest {

namespace {

// Content type 21 (alert), TLS 1.2, length 2: level 2 (fatal), description
// 40 (handshake_failure).
const unsigned char kHandshakeFailureAlert[] = {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28};

// Reads what arrives until the peer stops sending for a moment.
std::string ReadAvailable(int fd) {
    std::string text;
    char buf[4096];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, text.empty() ? 2000 : 100) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

TlsRefusingServer::TlsRefusingServer(Refusal refusal) : refusal_(refusal) {
    listenFd_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] {
        while (true) {
            int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0) return;
            Serve(fd);
            ::close(fd);
        }
    });
}

TlsRefusingServer::~TlsRefusingServer() {
    ::shutdown(listenFd_, SHUT_RDWR);
    ::close(listenFd_);
    if (thread_.joinable()) thread_.join();
}

std::string TlsRefusingServer::ClearText() const {
    std::lock_guard<std::mutex> lock(mu_);
    return clearText_;
}

void TlsRefusingServer::Serve(int fd) {
    std::string received = ReadAvailable(fd);
    if (received.empty()) return;
    if (static_cast<unsigned char>(received[0]) == 0x16) {  // a handshake record: the ClientHello
        ++handshakes_;
        if (refusal_ == Refusal::Alert) ::send(fd, kHandshakeFailureAlert, sizeof kHandshakeFailureAlert, MSG_NOSIGNAL);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        clearText_ += received;
    }
    const char reply[] =
        "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
        "Connection: close\r\n\r\n{}";
    ::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
}

}  // namespace tqtest
