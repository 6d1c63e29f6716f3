// What the web server's benchmarks share: a blocking HTTPS client on 127.0.0.1 that trusts one certificate
// file, a thread fetching one path over and over through it, the CPU time of one thread, a free TCP port
// and a scratch folder for the certificate's files; the percentiles of a run's latencies.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <benchmark/benchmark.h>

#include <openssl/ssl.h>

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qm::web {

// The CPU time a thread of this process has used so far (Linux's per-thread CPU clock of a tid).
inline std::chrono::nanoseconds thread_cpu_time(pid_t tid)
{
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6U);
    timespec used{};
    if (::clock_gettime(clock, &used) != 0) {
        return std::chrono::nanoseconds(0);
    }
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// A TCP port on 127.0.0.1 that was free a moment ago, for the server to bind.
inline std::uint16_t free_tcp_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A fresh folder under the system's temporary folder, removed with what it holds when dropped.
class ScratchFolder
{
  public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-web-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make " + pattern);
        }
        path_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// One connection at a time to 127.0.0.1:port, its certificate checked against `certificate` and the name
// 127.0.0.1. Every step is bounded by `limit`: past it the connection is closed and the step fails.
// Thread-safe: no.
class HttpsClient
{
  public:
    // `groups`: the key exchange groups offered, in OpenSSL's list form ("X25519"); empty: the system's
    // defaults.
    HttpsClient(std::uint16_t port, std::filesystem::path certificate, std::string groups = {},
                std::chrono::milliseconds limit = std::chrono::seconds(5))
        : port_(port), certificate_(std::move(certificate)), groups_(std::move(groups)), limit_(limit)
    {
    }

    // A new TCP connection and its TLS handshake, in place of an open one. The error text; empty when
    // the connection is up.
    std::string connect()
    {
        close();
        boost::system::error_code ec;
        tls_.load_verify_file(certificate_.string(), ec);
        if (ec) {
            return "cannot read " + certificate_.string() + ": " + ec.message();
        }
        if (!groups_.empty() && SSL_CTX_set1_groups_list(tls_.native_handle(), groups_.c_str()) != 1) {
            return "no such groups: " + groups_;
        }
        tls_.set_verify_mode(boost::asio::ssl::verify_peer);
        tls_.set_verify_callback(boost::asio::ssl::host_name_verification("127.0.0.1"));
        stream_.emplace(io_, tls_);
        const boost::asio::ip::tcp::endpoint server(boost::asio::ip::address_v4::loopback(), port_);
        if (auto failed = bounded([&](auto done) { stream_->next_layer().async_connect(server, done); })) {
            close();
            return "connect: " + failed.message();
        }
        if (auto failed = bounded(
                [&](auto done) { stream_->async_handshake(boost::asio::ssl::stream_base::client, done); })) {
            close();
            return "handshake: " + failed.message();
        }
        return {};
    }

    // The key exchange group of the open connection's handshake ("secp384r1"); empty when there is none.
    std::string negotiated_group()
    {
        const char* name = stream_ ? SSL_group_to_name(stream_->native_handle(),
                                                       SSL_get_negotiated_group(stream_->native_handle()))
                                   : nullptr;
        return name != nullptr ? name : "";
    }

    // GET `target` on the open connection, kept alive: the reply's status and body. None when the
    // connection failed (it is then closed).
    struct Reply
    {
        unsigned status = 0;
        std::size_t body_bytes = 0;
    };
    std::optional<Reply> get(std::string_view target)
    {
        namespace http = boost::beast::http;
        if (!stream_) {
            return std::nullopt;
        }
        http::request<http::empty_body> request{http::verb::get, target, 11};
        request.set(http::field::host, "127.0.0.1");
        if (bounded([&](auto done) { http::async_write(*stream_, request, done); })) {
            close();
            return std::nullopt;
        }
        http::response<http::string_body> response;
        if (bounded([&](auto done) { http::async_read(*stream_, buffer_, response, done); })) {
            close();
            return std::nullopt;
        }
        return Reply{response.result_int(), response.body().size()};
    }

    void close()
    {
        if (stream_) {
            boost::system::error_code ignored;
            stream_->next_layer().close(ignored);
            stream_.reset();
        }
        buffer_.clear();
    }

  private:
    // Runs the one operation `start` begins; its error, timed_out past the limit.
    template <typename Start> boost::system::error_code bounded(Start start)
    {
        boost::system::error_code result = boost::asio::error::timed_out;
        bool done = false;
        start([&](boost::system::error_code ec, auto&&...) {
            result = ec;
            done = true;
        });
        io_.restart();
        io_.run_for(limit_);
        if (!done) {
            boost::system::error_code ignored;
            stream_->next_layer().close(ignored);
            io_.restart();
            io_.run();
            result = boost::asio::error::timed_out;
        }
        return result;
    }

    std::uint16_t port_;
    std::filesystem::path certificate_;
    std::string groups_;
    std::chrono::milliseconds limit_;
    boost::asio::io_context io_;
    boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_client};
    std::optional<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> stream_;
    boost::beast::flat_buffer buffer_;
};

// A thread that fetches `target` on one kept-alive connection over and over until it is dropped,
// connecting again after a failure (at most every 10 ms). Counts the good replies.
class FetchLoop
{
  public:
    FetchLoop(std::uint16_t port, std::filesystem::path certificate, std::string target)
        : thread_([this, port, certificate = std::move(certificate), target = std::move(target)] {
              HttpsClient client(port, certificate);
              while (!stop_.load()) {
                  if (!client.connect().empty()) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                      continue;
                  }
                  while (!stop_.load()) {
                      const auto reply = client.get(target);
                      if (!reply) {
                          break;
                      }
                      if (reply->status == 200) {
                          fetched_.fetch_add(1);
                      }
                  }
              }
          })
    {
    }
    FetchLoop(const FetchLoop&) = delete;
    FetchLoop& operator=(const FetchLoop&) = delete;
    ~FetchLoop()
    {
        stop_.store(true);
        thread_.join();
    }

    std::uint64_t fetched() const { return fetched_.load(); }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> fetched_{0};
    std::thread thread_;
};

// A run's latencies in microseconds as the counters p50_us, p90_us, p99_us and max_us; none when empty.
inline void report_percentiles(benchmark::State& state, std::vector<double> micros)
{
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, std::size_t(q * micros.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p90_us"] = at(0.90);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
}

} // namespace qm::web
