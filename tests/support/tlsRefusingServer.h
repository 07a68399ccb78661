// A loopback server that refuses every TLS handshake, either with a fatal
// handshake_failure alert or by closing the connection, and keeps whatever
// arrives that is not a TLS record: what a client sends it in clear.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace tqtest {

class TlsRefusingServer {
public:
    enum class Refusal { Alert, Close };

    explicit TlsRefusingServer(Refusal refusal);
    ~TlsRefusingServer();
    TlsRefusingServer(const TlsRefusingServer&) = delete;
    TlsRefusingServer& operator=(const TlsRefusingServer&) = delete;

    int Port() const { return port_; }
    std::string HostAndPort() const { return "localhost:" + std::to_string(port_); }
    // TLS ClientHello records received.
    int Handshakes() const { return handshakes_.load(); }
    // Everything received outside TLS records, connection after connection.
    std::string ClearText() const;

private:
    void Serve(int fd);

    Refusal refusal_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<int> handshakes_{0};
    mutable std::mutex mu_;
    std::string clearText_;
    std::thread thread_;
};

}  // namespace tqtest
