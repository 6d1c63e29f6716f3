// libzip behind small owning types: reading entries with a running size count, building in memory.
#include "sheets/zip_package.hpp"

#include "state/atomic_file.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::sheets {

namespace {

// Wraps libzip in two owning types. ZipReader opens a file by descriptor, records its identity and
// entry names once, then inflates single entries under several size limits. ZipBuilder queues new
// or copied entries in an archive over a memory buffer and gives out the bytes in finish. libzip
// pulls the queued data only when the archive is closed, so the payload strings and any ZipReader
// copied from must live until then. Failures come back as values carrying an error text.
std::string zip_error_text(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string archive_error_text(zip_t* archive)
{
    return zip_error_strerror(zip_get_error(archive));
}

FileIdentity identity_of(const struct stat& st)
{
    // Seconds and nanoseconds join into one number: 2 s and 5 ns become 2000000005, so two writes
    // within one second can still be told apart.
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

} // namespace

std::optional<FileIdentity> file_identity(const std::filesystem::path& path)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return identity_of(st);
}

std::variant<ZipReader, OpenFailure> ZipReader::open(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return OpenFailure{error == ENOENT ? OpenFault::kMissing : OpenFault::kCannotOpen,
                           os_error_text(error)};
    }
    // Taken from the open descriptor, not from the path: the identity then belongs to the very
    // file being read, even if the path is replaced meanwhile.
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : (errno != 0 ? errno : EINVAL);
        ::close(fd);
        return OpenFailure{OpenFault::kCannotOpen, os_error_text(error)};
    }
    int code = 0;
    // zip_fdopen takes over the descriptor only on success, and discarding the archive then closes
    // it; after a failure it still has to be closed here.
    zip_t* archive = zip_fdopen(fd, 0, &code);
    if (archive == nullptr) {
        ::close(fd);
        return OpenFailure{OpenFault::kNotAPackage, "not a zip archive (" + zip_error_text(code) + ")"};
    }
    return ZipReader(archive, identity_of(st));
}

ZipReader::ZipReader(zip_t* archive, const FileIdentity& identity) : archive_(archive), identity_(identity)
{
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // Raw names keep the bytes as stored, without charset conversion, so copy can write them
        // back unchanged. An entry whose name cannot be had still gets an empty one, which keeps
        // each position in names_ equal to the libzip index.
        const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        names_.emplace_back(name != nullptr ? name : "");
    }
}

// The moved-from reader is left with a null archive, which its destructor skips; otherwise the
// archive would be discarded twice.
ZipReader::ZipReader(ZipReader&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)), names_(std::move(other.names_)),
      identity_(other.identity_)
{
}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept
{
    if (this != &other) {
        if (archive_ != nullptr) {
            zip_discard(archive_);
        }
        archive_ = std::exchange(other.archive_, nullptr);
        names_ = std::move(other.names_);
        identity_ = other.identity_;
    }
    return *this;
}

ZipReader::~ZipReader()
{
    if (archive_ != nullptr) {
        zip_discard(archive_);
    }
}

// Of entries sharing a name, the first in archive order wins; names are compared byte for byte, so
// case matters.
std::optional<std::size_t> ZipReader::find(std::string_view name) const
{
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) {
            return i;
        }
    }
    return std::nullopt;
}

// The index must be a position in names(). Sizes from the archive's directory are checked first,
// so a plainly bad entry fails before it is opened; then each inflated chunk is checked before it
// is appended, so the output does not grow past a limit.
Result<std::string> ZipReader::read(std::size_t index, std::uint64_t limit, bool text) const
{
    const std::string& name = names_[index];
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, index, 0, &st) != 0) {
        return make_error(name + ": " + archive_error_text(archive_));
    }
    // The declared size may lie; it only lets a plainly oversized entry fail before inflating.
    if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > limit) {
        return make_error(name + " is larger than " + std::to_string(limit) + " bytes");
    }
    // The compressed size is what the archive holds for the entry; never more than the whole file.
    std::optional<std::uint64_t> ratio_limit;
    if ((st.valid & ZIP_STAT_COMP_SIZE) != 0) {
        const std::uint64_t compressed = std::min<std::uint64_t>(
            st.comp_size, static_cast<std::uint64_t>(std::max<std::int64_t>(identity_.size, 0)));
        // For 1,000 compressed bytes the ratio gives 400,000, so the allowance of 1,048,576
        // applies; 10,000 compressed bytes may inflate to 4,000,000.
        ratio_limit = std::max(kInflateAllowanceBytes, compressed * kMaxInflateRatio);
    }
    const auto too_dense = [&] {
        return name + " inflates to more than " + std::to_string(kMaxInflateRatio) +
               " times its compressed size";
    };
    if (ratio_limit && (st.valid & ZIP_STAT_SIZE) != 0 && st.size > *ratio_limit) {
        return make_error(too_dense());
    }
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (file == nullptr) {
        return make_error(name + ": " + archive_error_text(archive_));
    }
    const auto fail = [&](std::string message) {
        zip_fclose(file);
        return make_error(std::move(message));
    };
    std::string out;
    // The declared size has already passed the limit and ratio checks, so a false one cannot
    // reserve more than those permit.
    if ((st.valid & ZIP_STAT_SIZE) != 0) {
        out.reserve(static_cast<std::size_t>(st.size));
    }
    constexpr std::size_t kChunk = 64 * 1024;
    char chunk[kChunk];
    for (;;) {
        const zip_int64_t got = zip_fread(file, chunk, kChunk);
        if (got < 0) {
            return fail(name + ": " + zip_error_strerror(zip_file_get_error(file)));
        }
        if (got == 0) {
            break;
        }
        const auto size = static_cast<std::size_t>(got);
        if (text && std::memchr(chunk, '\0', size) != nullptr) {
            return fail(name + " holds a NUL byte");
        }
        const std::uint64_t total = out.size() + size;
        if (total > limit) {
            return fail(name + " is larger than " + std::to_string(limit) + " bytes");
        }
        if ((st.valid & ZIP_STAT_SIZE) != 0 && total > st.size) {
            return fail(name + " is larger than the " + std::to_string(st.size) + " bytes it declares");
        }
        if (ratio_limit && total > *ratio_limit) {
            return fail(too_dense());
        }
        out.append(chunk, size);
    }
    zip_fclose(file);
    return out;
}

struct ZipBuilder::State
{
    zip_source_t* buffer = nullptr;
    zip_t* archive = nullptr;
    // A deque, because adding at its end does not move the earlier strings: libzip holds bare
    // pointers into them, and a short string may keep its bytes inside the object itself.
    std::deque<std::string> payloads; // alive until the archive is written
    std::string error;
};

ZipBuilder::ZipBuilder() : state_(std::make_unique<State>())
{
    zip_error_t error;
    zip_error_init(&error);
    state_->buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (state_->buffer != nullptr) {
        state_->archive = zip_open_from_source(state_->buffer, ZIP_TRUNCATE, &error);
        if (state_->archive == nullptr) {
            zip_source_free(state_->buffer);
            state_->buffer = nullptr;
        } else {
            // Keep the buffer after the archive is closed: its bytes are the result.
            zip_source_keep(state_->buffer);
        }
    }
    if (state_->archive == nullptr) {
        state_->error = zip_error_strerror(&error);
    }
    zip_error_fini(&error);
}

// An archive that was never finished is dropped unwritten. After finish its pointer is null, and
// only the buffer reference kept by the constructor is left to release.
ZipBuilder::~ZipBuilder()
{
    if (state_->archive != nullptr) {
        zip_discard(state_->archive);
    }
    if (state_->buffer != nullptr) {
        zip_source_free(state_->buffer);
    }
}

Result<void> ZipBuilder::add(const std::string& name, std::string bytes, bool stored)
{
    if (state_->archive == nullptr) {
        return make_error(state_->error);
    }
    const std::string& payload = state_->payloads.emplace_back(std::move(bytes));
    // The final 0 tells libzip not to free the data, since payloads owns it.
    zip_source_t* source = zip_source_buffer(state_->archive, payload.data(), payload.size(), 0);
    if (source == nullptr) {
        return make_error(archive_error_text(state_->archive));
    }
    // A successful add hands the source over to the archive; only after a failed one does it have
    // to be freed here.
    const zip_int64_t index = zip_file_add(state_->archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return make_error(archive_error_text(state_->archive));
    }
    // Deflate dominates a large save; the fastest level halves its time for a slightly larger file.
    constexpr zip_uint32_t kFastest = 1;
    if (zip_set_file_compression(state_->archive, static_cast<zip_uint64_t>(index),
                                 stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, stored ? 0 : kFastest) != 0) {
        return make_error(archive_error_text(state_->archive));
    }
    return {};
}

Result<void> ZipBuilder::copy(const ZipReader& from, std::size_t index)
{
    if (state_->archive == nullptr) {
        return make_error(state_->error);
    }
    const std::string& name = from.names()[index];
    // A name ending in a slash is a directory entry, which is added by name alone instead of
    // through a data source.
    if (!name.empty() && name.back() == '/') {
        if (zip_dir_add(state_->archive, name.c_str(), ZIP_FL_ENC_RAW) < 0) {
            return make_error(archive_error_text(state_->archive));
        }
        return {};
    }
    // Start 0 and length -1: the compressed bytes as they are, never inflated here.
    zip_source_t* source = zip_source_zip(state_->archive, from.handle(), index, 0, 0, -1);
    if (source == nullptr) {
        return make_error(archive_error_text(state_->archive));
    }
    const zip_int64_t added = zip_file_add(state_->archive, name.c_str(), source, ZIP_FL_ENC_RAW);
    if (added < 0) {
        zip_source_free(source);
        return make_error(archive_error_text(state_->archive));
    }
    zip_stat_t st;
    zip_stat_init(&st);
    // Carrying the modification time over is best effort: a failed lookup or an absent time does
    // not fail the copy.
    if (zip_stat_index(from.handle(), index, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME) != 0) {
        zip_file_set_mtime(state_->archive, static_cast<zip_uint64_t>(added), st.mtime, 0);
    }
    return {};
}

// Closing the archive writes it into the buffer, which is then measured by seeking to its end and
// read back in one call. The archive pointer is cleared before the close, so a later add, copy or
// finish returns an error instead of touching a closed archive.
Result<std::string> ZipBuilder::finish()
{
    if (state_->archive == nullptr) {
        return make_error(state_->error);
    }
    zip_t* archive = std::exchange(state_->archive, nullptr);
    if (zip_close(archive) != 0) {
        std::string message = archive_error_text(archive);
        // A failed zip_close leaves the archive allocated, so it has to be discarded; a successful
        // one has already freed it.
        zip_discard(archive);
        return make_error(std::move(message));
    }
    zip_source_t* buffer = state_->buffer;
    std::string out;
    if (zip_source_open(buffer) != 0) {
        return make_error(zip_error_strerror(zip_source_error(buffer)));
    }
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    if (size < 0) {
        zip_source_close(buffer);
        return make_error(zip_error_strerror(zip_source_error(buffer)));
    }
    out.resize(static_cast<std::size_t>(size));
    const zip_int64_t got = zip_source_read(buffer, out.data(), out.size());
    zip_source_close(buffer);
    if (got != size) {
        return make_error(zip_error_strerror(zip_source_error(buffer)));
    }
    // Nothing refers to the payloads once the archive is closed, so their memory goes now rather
    // than with the builder.
    state_->payloads.clear();
    return out;
}

} // namespace qm::sheets
