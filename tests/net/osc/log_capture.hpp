// Records what the show-control inputs and outputs log during a test, as "<level> <message>" lines.
#pragma once

#include "logging/log.hpp"

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qm::test {

class ShowControlLog
{
  public:
    ShowControlLog() : logger_(qm::log::logger("networking")), level_(logger_->level())
    {
        sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000);
        sink_->set_pattern("%l %v");
        logger_->sinks().push_back(sink_);
        logger_->set_level(spdlog::level::trace);
    }
    ~ShowControlLog()
    {
        auto& sinks = logger_->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        logger_->set_level(level_);
    }
    ShowControlLog(const ShowControlLog&) = delete;
    ShowControlLog& operator=(const ShowControlLog&) = delete;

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

    std::size_t count_starting(const std::string& prefix) const
    {
        const auto all = lines();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

  private:
    std::shared_ptr<spdlog::logger> logger_;
    spdlog::level::level_enum level_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

} // namespace qm::test
