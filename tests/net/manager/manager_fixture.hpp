// A network manager on the test's own io_context, with recording services and a log capture.
#pragma once

#include "net/async/clock.hpp"
#include "net/manager/network_manager.hpp"

#include "logging/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qm::test {

// Records the network loggers' lines as "<level> <message>".
class NetLogCapture
{
  public:
    NetLogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(2000))
    {
        sink_->set_pattern("%l %v");
        for (const char* module : {"networking", "utls"}) {
            auto logger = qm::log::logger(module);
            attached_.push_back({logger, logger->level()});
            logger->sinks().push_back(sink_);
            logger->set_level(spdlog::level::trace);
        }
    }
    ~NetLogCapture()
    {
        for (auto& [logger, level] : attached_) {
            auto& sinks = logger->sinks();
            sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
            logger->set_level(level);
        }
    }
    NetLogCapture(const NetLogCapture&) = delete;
    NetLogCapture& operator=(const NetLogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        auto all = sink_->last_formatted();
        for (auto& line : all) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
                line.pop_back();
            }
        }
        return all;
    }
    std::size_t count(const std::string& line) const
    {
        const auto all = lines();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
    }
    std::size_t count_containing(const std::string& part) const
    {
        const auto all = lines();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
    }

  private:
    struct Attached
    {
        std::shared_ptr<spdlog::logger> logger;
        spdlog::level::level_enum level;
    };
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::vector<Attached> attached_;
};

// Runs the io_context until `done` holds. Timers are never waited for (tests use a manual
// clock); the real-time bound only covers loopback I/O.
template <typename Pred>
bool run_until(boost::asio::io_context& io, Pred done,
               std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (io.stopped()) {
            io.restart();
        }
        if (io.poll() == 0) {
            io.run_one_for(std::chrono::milliseconds(2));
        }
    }
    return true;
}

// Runs every handler that is ready now or becomes ready from them.
inline void settle(boost::asio::io_context& io)
{
    for (int round = 0; round < 50; ++round) {
        if (io.stopped()) {
            io.restart();
        }
        if (io.poll() == 0) {
            return;
        }
    }
}

// Lets other coroutines run `n` times before going on.
inline boost::asio::awaitable<void> yield_times(int n)
{
    auto executor = co_await boost::asio::this_coro::executor;
    for (int i = 0; i < n; ++i) {
        co_await boost::asio::post(executor, boost::asio::use_awaitable);
    }
}

} // namespace qm::test
