// A raw client of the MCP server's abstract socket for tests: connects by name, writes bytes and reads
// lines with bounds.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qm::mcp::test {

class McpClient
{
  public:
    // Connects to the abstract name (counting `extra_nul` trailing NULs in the length); invalid when
    // refused (`connect_error` says why).
    explicit McpClient(std::string_view name, std::size_t extra_nul = 0)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto size =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size() + extra_nul);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
            connect_error = errno;
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~McpClient()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    McpClient(McpClient&& other) noexcept
        : connect_error(other.connect_error), fd_(std::exchange(other.fd_, -1)),
          pending_(std::move(other.pending_))
    {
    }
    McpClient(const McpClient&) = delete;
    McpClient& operator=(const McpClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    void close_sending() { ::shutdown(fd_, SHUT_WR); }

    // The next line with its line feed; none at end of stream, on an error or after `timeout`.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (const auto at = pending_.find('\n'); at != std::string::npos) {
                std::string line = pending_.substr(0, at + 1);
                pending_.erase(0, at + 1);
                return line;
            }
            if (!wait_readable(deadline)) {
                return std::nullopt;
            }
            char chunk[65536];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return std::nullopt;
            }
            pending_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Sends one request line and reads its reply.
    std::optional<std::string> request(std::string_view line)
    {
        if (!send(std::string(line) + "\n")) {
            return std::nullopt;
        }
        return read_line();
    }

    // Whether the server closed the connection (end of stream or reset) within `timeout`, with nothing
    // more to read.
    bool closed_by_server(std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        if (!pending_.empty() || !wait_readable(deadline)) {
            return false;
        }
        char byte = 0;
        return ::recv(fd_, &byte, 1, 0) <= 0;
    }

    int connect_error = 0;

  private:
    bool wait_readable(std::chrono::steady_clock::time_point deadline)
    {
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready > 0) {
                return true;
            }
            if (ready == 0) {
                return false;
            }
        }
    }

    int fd_ = -1;
    std::string pending_;
};

inline constexpr std::string_view kPing = R"({"id":1,"jsonrpc":"2.0","result":{}})"
                                          "\n";

} // namespace qm::mcp::test
