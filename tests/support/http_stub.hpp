// A loopback HTTP/1.1 stub server: records each request and answers 200.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

struct StubRequest
{
    std::string request_line;
    std::string headers; // raw header block, lower-cased names kept as sent
    std::string body;
};

class HttpStub
{
  public:
    // Binds 127.0.0.1 on a port the system picks.
    HttpStub();
    ~HttpStub();
    HttpStub(const HttpStub&) = delete;
    HttpStub& operator=(const HttpStub&) = delete;

    std::uint16_t port() const { return port_; }
    // Waits until at least `count` requests arrived or the timeout passed; returns what arrived.
    std::vector<StubRequest> wait_for(std::size_t count, std::chrono::milliseconds timeout);
    std::vector<StubRequest> requests();

  private:
    void serve();
    void handle(int fd);

    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<StubRequest> requests_;
    std::thread thread_;
};

} // namespace qm::test
