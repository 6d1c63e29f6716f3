// A loopback HTTP/1.1 stub server.
#include "support/http_stub.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace qm::test {

namespace {

// Both loops wait in slices this long and look at stop_ between them, so the destructor's join
// does not hang on a client that sends nothing.
constexpr int kPollMillis = 50;
constexpr int kMaxIdlePolls = 100; // a connection silent for 5 s is dropped

} // namespace

HttpStub::HttpStub()
{
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel pick a free port, so stubs running side by side do not collide;
    // getsockname below reads back which one it was.
    address.sin_port = 0;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
        throw std::runtime_error("cannot bind the HTTP stub");
    }
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, once the socket listens and port_ is set; port_ needs no lock because nothing
    // writes it afterwards.
    thread_ = std::thread([this] { serve(); });
}

HttpStub::~HttpStub()
{
    // The order matters: the thread must have ended before the descriptor is closed, or it could
    // poll a number already closed or reused.
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
}

std::vector<StubRequest> HttpStub::wait_for(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // Requests recorded before the call count too. On a timeout the shorter list is returned, so
    // callers check its size.
    arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
    return requests_;
}

std::vector<StubRequest> HttpStub::requests()
{
    std::lock_guard lock(mutex_);
    return requests_;
}

// Handles one connection at a time on this thread; further clients wait in the listen backlog
// until handle returns.
void HttpStub::serve()
{
    while (!stop_) {
        pollfd pfd{listen_fd_, POLLIN, 0};
        if (::poll(&pfd, 1, kPollMillis) <= 0) {
            continue;
        }
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            handle(fd);
            ::close(fd);
        }
    }
}

void HttpStub::handle(int fd)
{
    std::string data;
    std::size_t header_end = std::string::npos;
    std::size_t content_length = 0;
    int idle = 0;
    char buffer[8192];
    while (!stop_ && idle < kMaxIdlePolls) {
        // The 4 is the blank line's "\r\n\r\n". With header_end 60 and content_length 10 the
        // request is complete at 74 bytes; without a Content-Length it ends at the blank line.
        if (header_end != std::string::npos && data.size() >= header_end + 4 + content_length) {
            break;
        }
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, kPollMillis) <= 0) {
            ++idle;
            continue;
        }
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return;
        }
        data.append(buffer, static_cast<std::size_t>(n));
        if (header_end == std::string::npos) {
            // Searches all the data, not just the new bytes, because the blank line may be split
            // between two reads.
            header_end = data.find("\r\n\r\n");
            if (header_end != std::string::npos) {
                // Lowered in a copy, so the recorded headers keep the case they were sent in.
                std::string lower = data.substr(0, header_end);
                for (auto& c : lower) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                const auto at = lower.find("content-length:");
                if (at != std::string::npos) {
                    // 15 is the length of "content-length:"; stoul skips the blank after it and
                    // stops at the line's end.
                    content_length = std::stoul(lower.substr(at + 15));
                }
            }
        }
    }
    if (header_end == std::string::npos) {
        return;
    }
    StubRequest request;
    const auto line_end = data.find("\r\n");
    request.request_line = data.substr(0, line_end);
    // For "GET / HTTP/1.1\r\nHost: a\r\n\r\n" line_end is 14 and header_end 23, which leaves the 7
    // characters "Host: a".
    request.headers = data.substr(line_end + 2, header_end - line_end - 2);
    request.body = data.substr(header_end + 4, content_length);
    // Recorded before the reply goes out: a client that has its answer finds its request listed.
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    arrived_.notify_all();
    static constexpr std::string_view kReply =
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    (void)::send(fd, kReply.data(), kReply.size(), MSG_NOSIGNAL);
}

} // namespace qm::test
