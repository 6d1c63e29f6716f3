/*
 * Reads a file into memory through one descriptor, in chunks of at most 64 KiB, and reports the
 * outcome in the returned FileBytes. A regular file whose reported size is over the limit is
 * refused before the first read. Anything else is counted as it arrives, so a pipe or a growing
 * file meets the same limit.
 */
#include "util/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace qm {

FileBytes read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes, const ChunkWatch& watch)
{
    FileBytes out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.error_number = errno;
        return out;
    }
    out.opened = true;
    // Closes the descriptor itself, so its callers return at once and never reach the close at the
    // end.
    const auto refuse = [&out, fd] {
        out.too_large = true;
        out.error_number = EFBIG;
        out.bytes.clear();
        ::close(fd);
        return out;
    };
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
            return refuse();
        }
        // A guess only: a sparse or growing file may say more than it holds.
        out.bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), std::size_t{64} << 20));
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            out.error_number = errno;
            break;
        }
        if (got == 0) {
            break;
        }
        // The kept bytes never exceed max_bytes, so the subtraction cannot wrap: with a limit of
        // 10 and 8 kept, a chunk of 3 is refused.
        if (static_cast<std::size_t>(got) > max_bytes - out.bytes.size()) {
            return refuse();
        }
        const std::string_view chunk(buffer, static_cast<std::size_t>(got));
        if (watch) {
            if (auto reason = watch(chunk)) {
                out.stopped = std::move(reason);
                out.bytes.clear();
                break;
            }
        }
        out.bytes.append(chunk);
    }
    ::close(fd);
    return out;
}

} // namespace qm
