// The daily log file writer: appends to logs/quillmarsh.log.YYYY-MM-DD and starts a new file at UTC midnight;
// a day that fills half its cap moves its file to "<name>.1" and starts the file afresh.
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

// What one day's log files may hold together; a bad-input flood must not fill the disk.
inline constexpr std::uint64_t kMaxDailyLogBytes = 256ull * 1024 * 1024;

// The day's earlier part once its file was started afresh: "quillmarsh.log.2026-03-14.1".
std::filesystem::path earlier_part_path(const std::filesystem::path& day_file);

class RollingFile final : public LineOutput
{
  public:
    // Creates the folder when missing and opens the file of `now`'s UTC date for append. A day keeps
    // its newest lines within `max_bytes`: once its file holds half of it, the next line first moves
    // the file to earlier_part_path (replacing the one there) and starts the day's file afresh with a
    // line saying so. Should the move or the fresh file fail, the day's file takes one line saying so
    // and nothing more that day.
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

    // Moves the full file aside and opens the day's file afresh; false when that failed.
    bool start_afresh(std::chrono::system_clock::time_point time);
    void stop_for_the_day(std::chrono::system_clock::time_point time);
    // Writes the buffer to the current file now; a failure is reported by the next flush.
    void write_out();

    std::filesystem::path folder_;
    int fd_;
    std::filesystem::path path_;
    std::chrono::system_clock::time_point next_rotation_;
    std::string buffer_;
    std::uint64_t max_bytes_;
    std::uint64_t file_bytes_ = 0; // what the day's file holds, counting the buffer
    bool write_failed_ = false;
    bool stopped_ = false; // the file could not be started afresh: nothing more this day
};

} // namespace qm::log
