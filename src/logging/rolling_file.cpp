// The daily log file writer.
#include "logging/rolling_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include "logging/log_format.hpp"

namespace qm::log {

namespace {

int open_append(const std::filesystem::path& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

void write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        const auto n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // a failed write is not reported; the writer goes on with the next line
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

Result<std::unique_ptr<RollingFile>> RollingFile::open(std::filesystem::path folder,
                                                       std::chrono::system_clock::time_point now)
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
        new RollingFile(std::move(folder), fd, std::move(path), next_utc_midnight(now)));
}

RollingFile::RollingFile(std::filesystem::path folder, int fd, std::filesystem::path path,
                         std::chrono::system_clock::time_point next_rotation)
    : folder_(std::move(folder)), fd_(fd), path_(std::move(path)), next_rotation_(next_rotation)
{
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
        }
        next_rotation_ = next_utc_midnight(time);
    }
    buffer_.append(line);
}

void RollingFile::flush()
{
    write_all(fd_, buffer_);
    buffer_.clear();
}

} // namespace qm::log
