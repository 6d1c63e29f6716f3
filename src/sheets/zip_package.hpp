// The ZIP package under a workbook: entries read with a size cap, and a new package built in memory.
#pragma once

#include "util/result.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct zip;

namespace qm::sheets {

// Why a package could not be opened.
enum class OpenFault
{
    kMissing,     // nothing at the path
    kCannotOpen,  // there, but not a file this process can open
    kNotAPackage, // opened, but not a ZIP archive
};

struct OpenFailure
{
    OpenFault fault;
    std::string message;
};

// One version of a file: an atomic save makes a new inode, an edit in place a new size or time.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` now; none when it cannot be looked up or is no regular file.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// An entry may inflate to this many times its compressed size (or to the allowance below, if that is
// more) and no further. Deflate reaches about 1000:1 only on runs of a few repeated bytes, what bombs
// are made of; XML whose rows repeat stays near 250:1 (LibreOffice and gnumeric workbooks of 500,000
// identical rows, even recompressed at level 9), and for a period of 33 bytes or more deflate cannot
// pass about 350:1.
inline constexpr std::uint64_t kMaxInflateRatio = 400;
inline constexpr std::uint64_t kInflateAllowanceBytes = std::uint64_t{1} << 20;

// An archive opened for reading. Thread-safe: no.
class ZipReader
{
  public:
    // The file stays open (by descriptor) until the reader is dropped.
    static std::variant<ZipReader, OpenFailure> open(const std::filesystem::path& path);

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    // Entry names in archive order.
    const std::vector<std::string>& names() const { return names_; }
    std::optional<std::size_t> find(std::string_view name) const;
    // The inflated bytes of an entry, counted while inflating: more than `limit` bytes, more than the
    // entry declares, more than kMaxInflateRatio times its compressed size (past the allowance), or a
    // NUL byte when `text` is set (no XML holds one), fails as soon as it shows.
    Result<std::string> read(std::size_t index, std::uint64_t limit, bool text) const;
    // The file the archive was opened from, as it was when opened.
    const FileIdentity& identity() const { return identity_; }

    zip* handle() const { return archive_; }

  private:
    ZipReader(zip* archive, const FileIdentity& identity);

    zip* archive_ = nullptr;
    std::vector<std::string> names_;
    FileIdentity identity_;
};

// A new archive in memory: entries in the order added.
class ZipBuilder
{
  public:
    ZipBuilder();
    ZipBuilder(const ZipBuilder&) = delete;
    ZipBuilder& operator=(const ZipBuilder&) = delete;
    ~ZipBuilder();

    // `stored` keeps the bytes uncompressed (the mimetype entry must be).
    Result<void> add(const std::string& name, std::string bytes, bool stored);
    // The entry as it is in `from`, its compressed bytes copied unopened.
    Result<void> copy(const ZipReader& from, std::size_t index);
    // The archive's bytes; the builder is spent.
    Result<std::string> finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace qm::sheets
