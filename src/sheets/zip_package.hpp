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
    // The inflated bytes of an entry, counted while inflating: more than `limit` bytes, or a NUL byte
    // when `text` is set (no XML holds one), fails early.
    Result<std::string> read(std::size_t index, std::uint64_t limit, bool text) const;

    zip* handle() const { return archive_; }

  private:
    explicit ZipReader(zip* archive);

    zip* archive_ = nullptr;
    std::vector<std::string> names_;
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
