// The log pipeline installed into memory for one test, read back as lines or as "LEVEL target: message".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logging/log_capture.hpp"

namespace qm::test {

// Installs the log pipeline into memory for one test; lines() waits for the writer first.
class LogLines
{
  public:
    LogLines()
        : captured_(std::make_shared<CapturedLines>()), guard_(install_memory_logging(captured_, clock_))
    {
    }
    bool installed() const { return guard_.has_value(); }
    std::vector<std::string> lines()
    {
        if (guard_) {
            (void)guard_->flush();
        }
        return captured_->snapshot();
    }
    // "LEVEL target: message" of each line, without the time stamp and the line break.
    std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        for (auto line : lines()) {
            line.erase(0, line.find(' '));
            line.erase(0, line.find_first_not_of(' '));
            while (!line.empty() && line.back() == '\n') {
                line.pop_back();
            }
            out.push_back(std::move(line));
        }
        return out;
    }
    // Lines holding `text`.
    std::vector<std::string> matching(std::string_view text)
    {
        std::vector<std::string> out;
        for (auto& line : lines()) {
            if (line.find(text) != std::string::npos) {
                out.push_back(line);
            }
        }
        return out;
    }

  private:
    FakeClock clock_{sample_time()};
    std::shared_ptr<CapturedLines> captured_;
    Result<log::LogGuard> guard_;
};

} // namespace qm::test
