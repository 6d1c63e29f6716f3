// The daily log file writer: appends to logs/quillmarsh.log.YYYY-MM-DD and starts a new file at UTC midnight.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace qm::log {

// Where the writer thread puts lines. Thread-safe: no (only the writer thread uses it).
class LineOutput
{
  public:
    virtual ~LineOutput() = default;
    // `time` is the record's time; it decides which day's file the line belongs to.
    virtual void write_line(std::chrono::system_clock::time_point time, std::string_view line) = 0;
    // Called after each batch of lines. False when some of the batch could not be written.
    virtual bool flush() = 0;
};

// A day's file stops growing at this size; a bad-input flood must not fill the disk.
inline constexpr std::uint64_t kMaxDailyLogBytes = 256ull * 1024 * 1024;

class RollingFile final : public LineOutput
{
  public:
    // Creates the folder when missing and opens the file of `now`'s UTC date for append. A day's file
    // takes lines until it holds `max_bytes`, then one line saying so and nothing more that day.
    static Result<std::unique_ptr<RollingFile>> open(std::filesystem::path folder,
                                                     std::chrono::system_clock::time_point now,
                                                     std::uint64_t max_bytes = kMaxDailyLogBytes);
    ~RollingFile() override;
    RollingFile(const RollingFile&) = delete;
    RollingFile& operator=(const RollingFile&) = delete;

    void write_line(std::chrono::system_clock::time_point time, std::string_view line) override;
    bool flush() override;

    const std::filesystem::path& current_path() const { return path_; }

  private:
    RollingFile(std::filesystem::path folder, int fd, std::filesystem::path path,
                std::chrono::system_clock::time_point next_rotation, std::uint64_t max_bytes);

    std::filesystem::path folder_;
    int fd_;
    std::filesystem::path path_;
    std::chrono::system_clock::time_point next_rotation_;
    std::string buffer_;
    std::uint64_t max_bytes_;
    std::uint64_t file_bytes_ = 0; // what the day's file holds, counting the buffer
    bool cap_reached_ = false;
};

} // namespace qm::log
