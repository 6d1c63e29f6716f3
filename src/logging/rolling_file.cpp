// The daily log file writer.
#include "logging/rolling_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "logging/log_format.hpp"

namespace qm::log {

namespace {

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

RollingFile::RollingFile(std::filesystem::path folder, int fd, std::filesystem::path path,
                         std::chrono::system_clock::time_point next_rotation, std::uint64_t max_bytes)
    : folder_(std::move(folder)), fd_(fd), path_(std::move(path)), next_rotation_(next_rotation),
      max_bytes_(max_bytes), file_bytes_(file_size(fd_))
{
    cap_reached_ = file_bytes_ >= max_bytes_;
}

RollingFile::~RollingFile()
{
    flush();
    ::close(fd_);
}

void RollingFile::write_line(std::chrono::system_clock::time_point time, std::string_view line)
{
    if (time >= next_rotation_) {
        flush();
        auto path = folder_ / log_file_name(time);
        const int fd = open_append(path);
        // When the new day's file cannot be opened the lines stay in the old file rather than being lost.
        if (fd >= 0) {
            ::close(fd_);
            fd_ = fd;
            path_ = std::move(path);
            file_bytes_ = file_size(fd_);
            cap_reached_ = file_bytes_ >= max_bytes_;
        }
        next_rotation_ = next_utc_midnight(time);
    }
    if (cap_reached_) {
        return;
    }
    if (file_bytes_ + line.size() > max_bytes_) {
        cap_reached_ = true;
        const auto note =
            fmt::format("{}  WARN {}: Log file reached its limit of {} bytes; lines are dropped "
                        "until the next day's file\n",
                        format_rfc3339_micros(time), kMainTarget, max_bytes_);
        buffer_.append(note);
        file_bytes_ += note.size();
        return;
    }
    buffer_.append(line);
    file_bytes_ += line.size();
}

bool RollingFile::flush()
{
    const bool written = write_all(fd_, buffer_);
    buffer_.clear();
    return written;
}

} // namespace qm::log
