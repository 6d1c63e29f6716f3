// Records what chosen loggers write during a test, as "<level> <message>" lines.
#pragma once

#include "logging/log.hpp"

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace qm::test {

// Attaches a sink to each logger and lowers it to trace; both are undone when the capture goes.
class LogCapture
{
  public:
    static constexpr std::size_t kDefaultCapacity = 1000;

    // The "networking" logger, which the network and show-control code write through.
    LogCapture() : LogCapture({qm::log::logger("networking")}) {}

    // `capacity` bounds the kept lines; older ones fall out first.
    explicit LogCapture(std::initializer_list<std::shared_ptr<spdlog::logger>> loggers,
                        std::size_t capacity = kDefaultCapacity)
        : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(capacity))
    {
        sink_->set_pattern("%l %v");
        for (const auto& logger : loggers) {
            attached_.push_back({logger, logger->level()});
            logger->sinks().push_back(sink_);
            logger->set_level(spdlog::level::trace);
        }
    }
    ~LogCapture()
    {
        for (auto& [logger, level] : attached_) {
            auto& sinks = logger->sinks();
            sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
            logger->set_level(level);
        }
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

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

    std::size_t count_starting(const std::string& prefix) const
    {
        const auto all = lines();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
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

} // namespace qm::test
