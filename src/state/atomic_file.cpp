// Atomic saves (temporary file, flush, rename) and the move of unreadable files into backups/.
#include "state/atomic_file.hpp"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qm {

namespace fs = std::filesystem;

namespace {

// Bounds the walk along symlinks, so that two links pointing at each other end in ELOOP instead of
// an endless loop.
constexpr int kMaxSymlinkHops = 40;

Error os_error(int error_number)
{
    return make_error(os_error_text(error_number));
}

// The file a path finally names once every symlink on it is followed (it need not exist).
Result<fs::path> resolve_symlinks(fs::path path)
{
    // Each round looks at the last component with lstat(), which does not follow it, and swaps the
    // path for the link's target until something other than a link turns up.
    for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
        struct stat st = {};
        if (::lstat(path.c_str(), &st) != 0) {
            // A missing file is a valid answer: a dangling link yields the name that the save will
            // then create.
            if (errno == ENOENT) {
                return path;
            }
            return os_error(errno);
        }
        if (!S_ISLNK(st.st_mode)) {
            return path;
        }
        // For a symlink st_size is the length of its target, but some file systems report 0, hence
        // the 4096. readlink() adds no terminating zero, so the string is cut to the returned
        // length.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return os_error(errno);
        }
        target.resize(static_cast<std::size_t>(length));
        const fs::path next(target);
        // A relative target counts from the folder holding the link: a link /a/b/s.json to
        // ../c/s.json becomes /a/b/../c/s.json.
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return os_error(ELOOP);
}

constexpr std::string_view kSuffixChars = "abcdefghijklmnopqrstuvwxyz0123456789";
// The suffix length, its characters and the mark are shared by the code that makes temporary names
// and the code that recognises them. After a change, files left under the old form are no longer
// found.
constexpr std::size_t kSuffixLength = 8;
constexpr std::string_view kTemporaryMark = ".tmp-";

std::string random_suffix()
{
    // One engine per thread needs no lock. The process id is mixed into the seed so that processes
    // differ even if random_device repeats itself. Names may still collide, which the exclusive
    // open below detects.
    thread_local std::mt19937_64 engine(std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()));
    std::string out(kSuffixLength, 'x');
    for (char& c : out) {
        c = kSuffixChars[engine() % kSuffixChars.size()];
    }
    return out;
}

std::string temporary_name_for(const fs::path& target)
{
    return "." + target.filename().string() + std::string(kTemporaryMark) + random_suffix();
}

Result<void> write_all(int fd, std::string_view bytes)
{
    // write() may take fewer bytes than offered: if 4096 of 10000 are taken, the next round offers
    // the remaining 5904. A call interrupted by a signal before writing anything is simply
    // repeated.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return os_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> writable_or_missing(const fs::path& target)
{
    // The rename needs write permission on the folder only, so without these checks a read-only
    // file would be replaced without complaint. AT_EACCESS tests the effective user, who is also
    // the one the save runs as.
    struct stat st = {};
    if (::stat(target.c_str(), &st) != 0) {
        return errno == ENOENT ? Result<void>() : Result<void>(os_error(errno));
    }
    // A privileged user passes access() whatever the bits say; a file with no write bit is still
    // meant to be read-only, so refuse it the same way.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        return os_error(errno);
    }
    if (::geteuid() == 0 && (st.st_mode & 0222) == 0) {
        return os_error(EACCES);
    }
    return {};
}

} // namespace

Result<void> check_replaceable(const fs::path& path)
{
    // Resolving first makes the answer concern the file that a save would replace, not the link
    // naming it.
    auto resolved = resolve_symlinks(path);
    if (!resolved) {
        return make_error(resolved.error());
    }
    return writable_or_missing(*resolved);
}

std::string os_error_text(int error_number)
{
    return std::error_code(error_number, std::generic_category()).message() + " (os error " +
           std::to_string(error_number) + ")";
}

Result<void> save_file_atomically(const fs::path& path, std::string_view bytes, mode_t new_file_mode,
                                  SaveStage* failed_stage)
{
    SaveStage unused = SaveStage::kCreate;
    // The reference lets the stages be recorded whether or not the caller asked for them, and the
    // reset clears a value left from an earlier save.
    SaveStage& stage = failed_stage != nullptr ? *failed_stage : unused;
    stage = SaveStage::kCreate;
    auto resolved = resolve_symlinks(path);
    if (!resolved) {
        return make_error(resolved.error());
    }
    // Renaming over the unresolved path would replace the symlink itself with a regular file.
    const fs::path target = *resolved;

    if (auto replaceable = writable_or_missing(target); !replaceable) {
        return replaceable;
    }
    bool exists = false;
    mode_t mode = new_file_mode;
    struct stat st = {};
    if (::stat(target.c_str(), &st) == 0) {
        exists = true;
        mode = st.st_mode & 07777;
    }

    // rename() works only within one file system, so the temporary file is created in the target's
    // own folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = folder / temporary_name_for(target);
        // O_EXCL refuses a name already in use, and the loop then tries another, up to 16 times.
        // When replacing a file the temporary one starts as 0600, so the content is not readable
        // by others before the real mode is set.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : new_file_mode);
        if (fd < 0 && errno != EEXIST) {
            return os_error(errno);
        }
    }
    if (fd < 0) {
        return os_error(EEXIST);
    }

    // From here on the temporary file exists, so each failing path has to close and unlink it.
    stage = SaveStage::kWrite;
    // The error number comes in as an argument because close() and unlink() may overwrite errno. A
    // negative fd means that the file has already been closed.
    auto fail = [&](int error_number) -> Result<void> {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temp.c_str());
        return os_error(error_number);
    };
    // fchmod() ignores the umask, so a replaced file gets its old mode back exactly; a new file
    // keeps what open() gave it.
    if (exists && ::fchmod(fd, mode) != 0) {
        return fail(errno);
    }
    if (auto written = write_all(fd, bytes); !written) {
        ::close(fd);
        ::unlink(temp.c_str());
        return written;
    }
    // The data must be on disk before the rename. Otherwise a power loss could leave the final
    // name on an empty or partial file.
    if (::fsync(fd) != 0) {
        return fail(errno);
    }
    const int closed = ::close(fd);
    // Cleared before the result is checked, so that fail() does not close the number again;
    // another thread may already have been given it.
    fd = -1;
    if (closed != 0) {
        return fail(errno);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        return fail(errno);
    }
    // The rename itself reaches the disk with the folder.
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Flushing the folder is best effort: the target already holds the new content, so a failure
    // here is not reported.
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

Result<fs::path> move_to_backups(const fs::path& file, const fs::path& backups_dir,
                                 std::chrono::system_clock::time_point now)
{
    // The real file is moved and named after itself, while a symlink leading to it stays in place.
    auto resolved = resolve_symlinks(file);
    if (!resolved) {
        return make_error(resolved.error());
    }
    const fs::path source = *resolved;

    std::error_code ec;
    fs::create_directories(backups_dir, ec);
    if (ec) {
        return make_error(ec.message());
    }
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);

    const std::string stem = source.stem().string();
    const std::string extension = source.extension().string();
    fs::path destination;
    // The first free name is taken, such as state-<stamp>.json, then state-<stamp>-2.json. lstat()
    // makes even a dangling link count as taken. The destination is cleared after each refusal, so
    // an empty one after the loop means that no name was found.
    for (int n = 1; n <= 1000; ++n) {
        std::string name = stem;
        name.append("-").append(stamp);
        if (n > 1) {
            name.append("-").append(std::to_string(n));
        }
        name.append(extension);
        destination = backups_dir / name;
        struct stat st = {};
        if (::lstat(destination.c_str(), &st) != 0 && errno == ENOENT) {
            break;
        }
        destination.clear();
    }
    if (destination.empty()) {
        return os_error(EEXIST);
    }
    if (::rename(source.c_str(), destination.c_str()) != 0) {
        // Across file systems the rename fails with EXDEV and a copy followed by a removal
        // replaces it. If the removal fails, both files exist and the error is returned.
        if (errno != EXDEV) {
            return os_error(errno);
        }
        fs::copy_file(source, destination, ec);
        if (!ec) {
            fs::remove(source, ec);
        }
        if (ec) {
            return make_error(ec.message());
        }
    }
    spdlog::warn("Moved unreadable file {} to {}", source.string(), destination.string());
    return destination;
}

bool is_save_temporary_name(std::string_view file_name)
{
    // "." + a non-empty target name + ".tmp-" + the suffix.
    const std::size_t fixed = 1 + kTemporaryMark.size() + kSuffixLength;
    // The fixed parts add up to 1 + 5 + 8 = 14 characters, so the shortest match has 15, such as
    // ".a.tmp-abcd1234".
    if (file_name.size() <= fixed || file_name.front() != '.') {
        return false;
    }
    // The parts are cut from the end, so a target name that itself contains ".tmp-" is still
    // recognised.
    const std::string_view suffix = file_name.substr(file_name.size() - kSuffixLength);
    const std::string_view mark =
        file_name.substr(file_name.size() - kSuffixLength - kTemporaryMark.size(), kTemporaryMark.size());
    return mark == kTemporaryMark && suffix.find_first_not_of(kSuffixChars) == std::string_view::npos;
}

void remove_interrupted_save_temporaries(const fs::path& folder)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // A folder that is missing or cannot be read ends the loop at once, with nothing logged.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        std::error_code status_error;
        // is_regular_file() looks through symlinks, so links need a test of their own to be left
        // alone.
        if (!is_save_temporary_name(path.filename().string()) || !it->is_regular_file(status_error) ||
            it->is_symlink(status_error)) {
            continue;
        }
        // remove() returns false without an error when the file is already gone; that case is
        // passed over in silence.
        if (std::error_code removed; fs::remove(path, removed)) {
            spdlog::info("Removed {}, left by an interrupted save", path.string());
        } else if (removed) {
            spdlog::warn("Could not remove {}, left by an interrupted save: {}", path.string(),
                         removed.message());
        }
    }
}

} // namespace qm
