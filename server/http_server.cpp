#include "server/http_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace marlix::server {

namespace {

// Waits for a socket in short slices so that a stopping server is noticed at once.
constexpr int kSliceMs = 50;

struct ConnectionState {
    bool dropped = false;
    bool closeAfter = false;
    bool inHead = true;
    bool bodyAbsent = false; // the request announced no body: reading it gives its end at once
    bool headTooLarge = false;
    size_t headBytes = 0;
};

thread_local ConnectionState *tlConnection = nullptr;

bool pollSocket(socket_t sock, short events, int64_t timeoutMs, const std::atomic<bool> *stopping)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stopping && stopping->load())
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count();
        if (left < 0)
            return false;
        pollfd p{sock, events, 0};
        int slice = static_cast<int>(std::min<int64_t>(left, stopping ? kSliceMs : left));
        int rc = ::poll(&p, 1, slice);
        if (rc > 0)
            return true; // readable, writable, or closed: the next call tells which
        if (rc < 0 && errno != EINTR)
            return false;
        if (rc == 0 && left == 0)
            return false;
    }
}

void addressOf(const sockaddr_storage &addr, std::string &ip, int &port)
{
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr *>(&addr), sizeof addr, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV)
        == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(socket_t sock, ConnectionState &state, size_t maxHeadBytes, int64_t readTimeoutMs,
                     int64_t writeTimeoutMs, const std::atomic<bool> &stopping)
        : sock_(sock),
          state_(state),
          maxHeadBytes_(maxHeadBytes),
          readTimeoutMs_(readTimeoutMs),
          writeTimeoutMs_(writeTimeoutMs),
          stopping_(stopping)
    {
    }

    bool buffered() const { return off_ < len_; }

    bool is_readable() const override { return buffered() || pollSocket(sock_, POLLIN, readTimeoutMs_, &stopping_); }

    bool is_writable() const override
    {
        return !state_.dropped && pollSocket(sock_, POLLOUT, writeTimeoutMs_, nullptr);
    }

    ssize_t read(char *ptr, size_t size) override
    {
        if (size == 0 || (state_.bodyAbsent && !state_.inHead))
            return 0;
        if (buffered()) {
            size_t n = std::min(size, len_ - off_);
            std::memcpy(ptr, buffer_ + off_, n);
            off_ += n;
            return counted(static_cast<ssize_t>(n));
        }
        if (size >= sizeof buffer_)
            return counted(receive(ptr, size));
        ssize_t got = receive(buffer_, sizeof buffer_);
        if (got <= 0)
            return got;
        off_ = 0;
        len_ = static_cast<size_t>(got);
        size_t n = std::min(size, len_);
        std::memcpy(ptr, buffer_, n);
        off_ = n;
        return counted(static_cast<ssize_t>(n));
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (state_.dropped)
            return -1;
        // Try at once; wait only when the socket's buffer is full.
        for (;;) {
            ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return -1;
            if (!pollSocket(sock_, POLLOUT, writeTimeoutMs_, nullptr))
                return -1;
        }
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        if (getpeername(sock_, reinterpret_cast<sockaddr *>(&addr), &length) == 0)
            addressOf(addr, ip, port);
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage addr{};
        socklen_t length = sizeof addr;
        if (getsockname(sock_, reinterpret_cast<sockaddr *>(&addr), &length) == 0)
            addressOf(addr, ip, port);
    }

    socket_t socket() const override { return sock_; }

private:
    // Takes what has arrived, waiting (within the read timeout) only when nothing has.
    ssize_t receive(char *ptr, size_t size)
    {
        for (;;) {
            ssize_t n = ::recv(sock_, ptr, size, MSG_DONTWAIT);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return -1;
            if (!pollSocket(sock_, POLLIN, readTimeoutMs_, &stopping_))
                return -1;
        }
    }

    // The head (request line and headers) may not exceed its bound; the body has its own.
    ssize_t counted(ssize_t n)
    {
        if (n > 0 && state_.inHead) {
            state_.headBytes += static_cast<size_t>(n);
            if (state_.headBytes > maxHeadBytes_) {
                state_.closeAfter = true;
                state_.headTooLarge = true;
                return -1;
            }
        }
        return n;
    }

    socket_t sock_;
    ConnectionState &state_;
    size_t maxHeadBytes_;
    int64_t readTimeoutMs_;
    int64_t writeTimeoutMs_;
    const std::atomic<bool> &stopping_;
    char buffer_[16384];
    size_t off_ = 0;
    size_t len_ = 0;
};

// After a refusal the client may still be sending the body we did not read. Closing at once
// would reset the connection and could destroy our reply before the client reads it, so stop
// sending, then read and drop what still arrives, for a bounded time and amount.
void lingeringClose(socket_t sock)
{
    ::shutdown(sock, SHUT_WR);
    char sink[16384];
    size_t drained = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (drained < (size_t{8} << 20) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            break; // quiet for a while: the client has stopped sending
        ssize_t n = ::recv(sock, sink, sizeof sink, 0);
        if (n <= 0)
            break;
        drained += static_cast<size_t>(n);
    }
}

} // namespace

HttpServer::HttpServer(size_t maxHeadBytes) : maxHeadBytes_(maxHeadBytes)
{
}

void HttpServer::shutdown()
{
    {
        std::lock_guard lock(sleepMutex_);
        stopping_.store(true);
    }
    sleepWake_.notify_all();
    stop();
}

void HttpServer::widenBacklog(int backlog)
{
    socket_t sock = svr_sock_.load();
    if (sock != INVALID_SOCKET)
        ::listen(sock, backlog);
}

bool HttpServer::sleepFor(int64_t ms)
{
    std::unique_lock lock(sleepMutex_);
    sleepWake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
    return !stopping_.load();
}

void HttpServer::dropConnection()
{
    if (tlConnection)
        tlConnection->dropped = true;
}

void HttpServer::closeAfterReply()
{
    if (tlConnection)
        tlConnection->closeAfter = true;
}

bool HttpServer::headTooLarge()
{
    return tlConnection && tlConnection->headTooLarge;
}

void HttpServer::noBodyFollows()
{
    if (tlConnection)
        tlConnection->bodyAbsent = true;
}

void HttpServer::endOfHead()
{
    if (tlConnection)
        tlConnection->inHead = false;
}

bool HttpServer::process_and_close_socket(socket_t sock)
{
    // Replies go out in more than one write (head, then body): without this, Nagle's algorithm
    // and the client's delayed acknowledgement stall each reply by tens of milliseconds.
    int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ConnectionState state;
    tlConnection = &state;
    const int64_t readMs = static_cast<int64_t>(read_timeout_sec_) * 1000 + read_timeout_usec_ / 1000;
    const int64_t writeMs = static_cast<int64_t>(write_timeout_sec_) * 1000 + write_timeout_usec_ / 1000;
    const int64_t keepAliveMs = static_cast<int64_t>(keep_alive_timeout_sec_) * 1000;
    ConnectionStream stream(sock, state, maxHeadBytes_, readMs, writeMs, stopping_);

    bool ok = false;
    size_t remaining = keep_alive_max_count_;
    while (remaining > 0 && !stopping_.load()) {
        if (!stream.buffered() && !pollSocket(sock, POLLIN, keepAliveMs, &stopping_))
            break;
        state.inHead = true;
        state.bodyAbsent = false;
        state.headBytes = 0;
        bool closeConnection = remaining == 1;
        bool connectionClosed = false;
        ok = process_request(stream, closeConnection, connectionClosed, [](httplib::Request &) {});
        if (!ok || connectionClosed || state.dropped || state.closeAfter)
            break;
        --remaining;
    }
    tlConnection = nullptr;
    if (state.closeAfter && !state.dropped)
        lingeringClose(sock);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace marlix::server
