#include "tests/support/tlsRefusingServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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

int ConnectToLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

TlsRefusingServer::TlsRefusingServer(Refusal refusal, int clearTextPort)
    : refusal_(refusal), clearTextPort_(clearTextPort) {
    listenFd_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] {
        while (true) {
            int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0) return;
            std::lock_guard<std::mutex> lock(mu_);
            connections_.emplace_back([this, fd] {
                Serve(fd);
                ::close(fd);
            });
        }
    });
}

TlsRefusingServer::~TlsRefusingServer() {
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    ::close(listenFd_);
    if (thread_.joinable()) thread_.join();
    for (std::thread& t : connections_) t.join();
}

std::string TlsRefusingServer::ClearText() const {
    std::lock_guard<std::mutex> lock(mu_);
    return clearText_;
}

void TlsRefusingServer::KeepClearText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu_);
    clearText_ += text;
}

void TlsRefusingServer::Serve(int fd) {
    std::string received = ReadAvailable(fd);
    if (received.empty()) return;
    if (static_cast<unsigned char>(received[0]) == 0x16) {  // a handshake record: the ClientHello
        ++handshakes_;
        if (refusal_ == Refusal::Alert) ::send(fd, kHandshakeFailureAlert, sizeof kHandshakeFailureAlert, MSG_NOSIGNAL);
        return;
    }
    KeepClearText(received);
    if (clearTextPort_ != 0) return Relay(fd, received);
    const char reply[] =
        "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
        "Connection: close\r\n\r\n{}";
    ::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
}

// Both ways until either side closes; what the client sends is kept.
void TlsRefusingServer::Relay(int fd, const std::string& received) {
    int service = ConnectToLoopback(clearTextPort_);
    if (service < 0) return;
    bool open = SendAll(service, received.data(), received.size());
    char buf[4096];
    while (open && !stopping_) {
        pollfd p[2] = {{fd, POLLIN, 0}, {service, POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0) continue;
        for (int i = 0; i < 2 && open; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
            if (n <= 0) {
                open = false;
                break;
            }
            if (i == 0) KeepClearText(std::string(buf, static_cast<std::size_t>(n)));
            open = SendAll(i == 0 ? service : fd, buf, static_cast<std::size_t>(n));
        }
    }
    ::close(service);
}

}  // namespace tqtest
