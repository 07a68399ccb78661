// A loopback server that refuses every TLS handshake, either with a fatal
// handshake_failure alert or by closing the connection, and keeps whatever
// arrives that is not a TLS record: what a client sends it in clear. A
// connection in clear is answered 401 "{}", or relayed to a plain HTTP
// server on loopback (a service behind the same port).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tqtest {

class TlsRefusingServer {
public:
    enum class Refusal { Alert, Close };

    // clearTextPort: the loopback port that connections in clear are relayed
    // to; 0 answers them here.
    explicit TlsRefusingServer(Refusal refusal, int clearTextPort = 0);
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
    void Relay(int fd, const std::string& received);
    void KeepClearText(const std::string& text);

    Refusal refusal_;
    int clearTextPort_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<int> handshakes_{0};
    std::atomic<bool> stopping_{false};
    mutable std::mutex mu_;
    std::string clearText_;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

}  // namespace tqtest
