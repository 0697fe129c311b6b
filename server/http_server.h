#pragma once

// cpp-httplib's server with our own connection loop, which adds what the library lacks:
// a bound on the bytes of a request's head, a way for a handler to drop the connection
// without sending a byte, and idle connections that end at once when the server stops.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace marlix::server {

class HttpServer : public httplib::Server {
public:
    explicit HttpServer(size_t maxHeadBytes);

    // Ends the accept loop and every idle or waiting connection; replies being written finish.
    void shutdown();
    bool stopping() const { return stopping_.load(); }

    // A longer queue of connections waiting to be accepted than the library's default of 5,
    // for bursts of parallel clients. Call after binding.
    void widenBacklog(int backlog);

    // Waits `ms` unless the server stops first; false when it stopped.
    bool sleepFor(int64_t ms);

    // Called on the handling thread while a request is handled.
    static void dropConnection();   // no reply at all: the connection just closes
    static void closeAfterReply();  // reply, then close (the body may be unread)
    static void endOfHead();        // the head is parsed; what follows is the body
    static void noBodyFollows();    // the head announced no body (no length, not chunked)
    static bool headTooLarge();     // the request's head passed its bound (and was refused)

private:
    bool process_and_close_socket(socket_t sock) override;

    size_t maxHeadBytes_;
    std::atomic<bool> stopping_{false};
    std::mutex sleepMutex_;
    std::condition_variable sleepWake_;
};

} // namespace marlix::server
