/*
 * Serves byte vectors over HTTP on the loopback interface, and can hold a body back partway so
 * that a test can look at a half-loaded stream. The constructor starts an acceptor thread, which
 * hands each connection to a thread of its own running Serve: read the request, log the path, send
 * the headers and then the body. A stalled connection waits on m_changed until Release or the
 * destructor wakes it. m_lock guards the flags and the request log, while the resources stay
 * unchanged after construction and are read without it.
 */
#pragma once
// A loopback HTTP/1.1 server for the tests that stream movies from a URL:
// byte ranges, one thread per connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace movietest {

// Serves resources over HTTP/1.1 on 127.0.0.1. A resource may stall after
// a number of body bytes until Release.
class LoopbackServer {
public:
    struct Resource {
        std::string path;
        std::string type;
        std::vector<uint8_t> body;
        // Counted from the start of the whole body, not of the requested range. The default lies
        // beyond any body and so never stalls.
        size_t stallAt = SIZE_MAX;
    };

    explicit LoopbackServer(std::vector<Resource> resources) : m_resources(std::move(resources)) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        // The port was bound as 0, which lets the system pick a free one; this reads back which,
        // for Url.
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        listen(m_listen, 8);
        // Started last, when the socket is listening and all members are initialized.
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~LoopbackServer() {
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        // The acceptor is joined first because it alone adds to m_clients; after that the list can
        // be walked without the lock. The listening socket closes last, since the acceptor polls
        // it.
        m_acceptor.join();
        for (auto& t : m_clients) t.join();
        close(m_listen);
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Lasts for the server's lifetime: connections that reach their stall point later pass
    // straight through.
    void Release() {
        {
            std::lock_guard lock(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }
    bool Stalled() const {
        std::lock_guard lock(m_lock);
        return m_stalled && !m_released;
    }
    std::vector<std::string> Requests() const {
        std::lock_guard lock(m_lock);
        return m_requests;
    }

private:
    void Accept() {
        while (true) {
            {
                std::lock_guard lock(m_lock);
                if (m_stop) return;
            }
            pollfd p{m_listen, POLLIN, 0};
            // The 20 ms limit brings the loop back to m_stop; a blocking accept would keep the
            // destructor waiting for one more client.
            if (poll(&p, 1, 20) <= 0) continue;
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(m_lock);
            m_clients.emplace_back([this, fd] {
                Serve(fd);
                close(fd);
            });
        }
    }
    // Repeats until everything is out, as send may take only part. A size of 0 succeeds at once,
    // which Serve relies on when the stall falls on the first byte.
    bool Send(int fd, const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        while (size > 0) {
            // MSG_NOSIGNAL turns a client that hung up into an error return instead of a SIGPIPE
            // that would end the test process.
            const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            p += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    void Serve(int fd) {
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            // A client silent for two seconds is dropped, so its thread cannot block the join in
            // the destructor.
            if (poll(&p, 1, 2000) <= 0) return;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, static_cast<size_t>(n));
        }
        const size_t sp1 = request.find(' ');
        const size_t sp2 = request.find(' ', sp1 + 1);
        // The text between the first two spaces: "GET /a.mov HTTP/1.1" gives "/a.mov".
        const std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t from = 0;
        const size_t range = request.find("Range: bytes=");
        // 13 is the length of "Range: bytes=". The number ends at the dash, so "bytes=400-" gives
        // 400.
        if (range != std::string::npos) from = std::stoul(request.substr(range + 13));
        {
            std::lock_guard lock(m_lock);
            // Logged before the lookup, so paths answered with 404 are listed too.
            m_requests.push_back(path);
        }
        const Resource* res = nullptr;
        for (const auto& r : m_resources)
            if (r.path == path) res = &r;
        if (!res || from > res->body.size()) {
            const std::string h = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            Send(fd, h.data(), h.size());
            return;
        }
        const size_t total = res->body.size();
        std::string h = from ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        // For a body of 1000 bytes from 400, the length is 600 and the range reads 400-999/1000.
        h += "Content-Type: " + res->type + "\r\nContent-Length: " + std::to_string(total - from) + "\r\n";
        if (from)
            h += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(total - 1) + "/" +
                 std::to_string(total) + "\r\n";
        h += "Connection: close\r\n\r\n";
        if (!Send(fd, h.data(), h.size())) return;
        // The check above keeps from within total, as clamp requires. With 1000 bytes from 400 and
        // stallAt 600, 200 bytes go out before the wait; with stallAt 100, none do.
        const size_t stall = std::clamp(res->stallAt, from, total);
        if (!Send(fd, res->body.data() + from, stall - from)) return;
        if (stall < total) {
            std::unique_lock lock(m_lock);
            m_stalled = true;
            // Waiting gives up the lock, so Stalled and Release can get in. On a stop the rest of
            // the body is not sent.
            m_changed.wait(lock, [&] { return m_released || m_stop; });
            if (m_stop) return;
        }
        if (!Send(fd, res->body.data() + stall, total - stall)) return;
        // The connection closes a moment after the last byte, as servers'
        // often do: a demuxer may read its last packet well before the
        // fetch learns that the bytes have ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    std::vector<Resource> m_resources;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_acceptor;
    std::vector<std::thread> m_clients;
    // Mutable so that the const getters can lock it.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stop = false;
    bool m_released = false;
    bool m_stalled = false;
    std::vector<std::string> m_requests;
};

}  // namespace movietest
