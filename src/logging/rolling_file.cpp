// The daily log file writer.
#include "logging/rolling_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "logging/log_format.hpp"

namespace qm::log {

namespace {

// Gathers log lines in memory and appends them to one file per UTC day, within a size cap.
// write_line settles which file is current before it buffers a line: a new day switches files, and
// a file at half the cap is renamed and started afresh. The text reaches the disk at flush, or
// earlier through write_out when the file is about to change. Opening for append keeps what an
// earlier run wrote that day.
int open_append(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

// False when the file did not take all of `data`; the writer goes on with the next batch.
bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        const auto n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may take just a part of the data; the rest goes in the next round.
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::uint64_t file_size(int fd)
{
    struct stat st = {};
    return ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

} // namespace

std::filesystem::path earlier_part_path(const std::filesystem::path& day_file)
{
    auto path = day_file;
    path += ".1";
    return path;
}

Result<std::unique_ptr<RollingFile>> RollingFile::open(std::filesystem::path folder,
                                                       std::chrono::system_clock::time_point now,
                                                       std::uint64_t max_bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return make_error(ec.message());
    }
    auto path = folder / log_file_name(now);
    const int fd = open_append(path);
    if (fd < 0) {
        return make_error(std::strerror(errno));
    }
    return std::unique_ptr<RollingFile>(
        new RollingFile(std::move(folder), fd, std::move(path), next_utc_midnight(now), max_bytes));
}

// Takes ownership of `fd`, which the destructor closes. Counting from the file's present size
// holds a restart within the day to the same limit.
RollingFile::RollingFile(std::filesystem::path folder, int fd, std::filesystem::path path,
                         std::chrono::system_clock::time_point next_rotation, std::uint64_t max_bytes)
    : folder_(std::move(folder)), fd_(fd), path_(std::move(path)), next_rotation_(next_rotation),
      max_bytes_(max_bytes), file_bytes_(file_size(fd_))
{
}

RollingFile::~RollingFile()
{
    flush();
    ::close(fd_);
}

// With max_bytes_ at 1000 and 480 bytes held, a 30-byte line makes 510, past 500, and starts the
// file afresh.
void RollingFile::write_line(std::chrono::system_clock::time_point time, std::string_view line)
{
    if (time >= next_rotation_) {
        // The buffered lines belong to the old file, so they go out before the descriptor changes.
        write_out();
        auto path = folder_ / log_file_name(time);
        const int fd = open_append(path);
        // When the new day's file cannot be opened the lines stay in the old file rather than being lost.
        if (fd >= 0) {
            ::close(fd_);
            fd_ = fd;
            path_ = std::move(path);
            file_bytes_ = file_size(fd_);
            stopped_ = false;
        }
        // Moves on even when the open failed, so the next attempt comes at the following midnight,
        // not at every line.
        next_rotation_ = next_utc_midnight(time);
    }
    if (stopped_) {
        return;
    }
    // The file and its earlier part each hold at most half the cap (or one longer line).
    if (file_bytes_ > 0 && file_bytes_ + line.size() > max_bytes_ / 2 && !start_afresh(time)) {
        stop_for_the_day(time);
        return;
    }
    buffer_.append(line);
    file_bytes_ += line.size();
}

bool RollingFile::start_afresh(std::chrono::system_clock::time_point time)
{
    // The buffer is overwritten below, so its lines must reach the old file first.
    write_out();
    const auto earlier = earlier_part_path(path_);
    // After the rename fd_ still refers to the same file under its new name, so when the open
    // below fails, the closing note lands there.
    if (::rename(path_.c_str(), earlier.c_str()) != 0) {
        return false;
    }
    const int fd = open_append(path_);
    if (fd < 0) {
        return false;
    }
    ::close(fd_);
    fd_ = fd;
    file_bytes_ = file_size(fd_);
    buffer_ = fmt::format("{}  WARN {}: Log file reached half of the day's limit of {} bytes; the "
                          "earlier lines are in {}\n",
                          format_rfc3339_micros(time), kMainTarget, max_bytes_, earlier.filename().string());
    file_bytes_ += buffer_.size();
    return true;
}

void RollingFile::stop_for_the_day(std::chrono::system_clock::time_point time)
{
    stopped_ = true;
    const auto note = fmt::format("{}  WARN {}: Log file reached its limit of {} bytes; lines are dropped "
                                  "until the next day's file\n",
                                  format_rfc3339_micros(time), kMainTarget, max_bytes_);
    buffer_.append(note);
    file_bytes_ += note.size();
}

// The flag is read and cleared before `written` is looked at; the other way round, a failed write
// here would skip the reset.
bool RollingFile::flush()
{
    const bool written = write_all(fd_, buffer_);
    buffer_.clear();
    // A part of the batch written out early (before a new file) counts as well.
    return !std::exchange(write_failed_, false) && written;
}

void RollingFile::write_out()
{
    if (!write_all(fd_, buffer_)) {
        write_failed_ = true;
    }
    buffer_.clear();
}

} // namespace qm::log
