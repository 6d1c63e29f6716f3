// Records what the feed intake's loggers write during a test, as "<level> <message>" lines.
#pragma once

#include "logging/log.hpp"

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qm::test {

// Captures log output by attaching one shared in-memory sink to two loggers for as long as the
// object lives. The destructor detaches it and restores the saved levels, so a test leaves the
// loggers as it found them. The counting methods format the sink's current content anew on each
// call.
class LogCapture
{
  public:
    // The sink keeps the last 1000 messages; older ones drop out and are no longer counted.
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000))
    {
        sink_->set_pattern("%l %v");
        for (auto logger :
             {qm::log::logger("networking"), qm::log::target_logger(qm::log::kSentryIgnoreTarget)}) {
            // The level is saved before it is lowered to trace, which lets debug lines through.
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
    // A copy would detach the shared sink a second time.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        auto all = sink_->last_formatted();
        for (auto& line : all) {
            // The formatter ends each line with a line break, which would defeat the whole-line
            // comparison in count().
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

} // namespace qm::test
