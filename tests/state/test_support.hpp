// Test helpers of the state tests: a scratch folder and a capture of the default logger.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/files.hpp"

namespace qm::test {

// A temporary folder for one test, with the listing the atomic-save tests check.
class ScratchDir : public TempDir
{
  public:
    ScratchDir() : TempDir("qm-state") {}

    std::filesystem::path operator/(const std::string& name) const { return path() / name; }

    // Every entry of the folder (not recursive), by name.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(path())) {
            out.push_back(entry.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Installs a logger that keeps the records for the test to look at; restores the old one after.
class LogCapture
{
  public:
    LogCapture()
        : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)), previous_(spdlog::default_logger())
    {
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Line
    {
        spdlog::level::level_enum level;
        std::string text;
    };
    std::vector<Line> lines() const
    {
        std::vector<Line> out;
        for (const auto& msg : sink_->last_raw()) {
            out.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        return out;
    }

  private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

} // namespace qm::test
