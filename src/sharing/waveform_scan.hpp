// The scan of the decks' cached waveforms: for each viewer deck's title, its cache file `<md5>.rwf`
// read into a shared, immutable record with its digests and resolution. Incremental: a file is read
// again only when the deck's title, the file's modification time or its size changed.
#pragma once

#include "web/feed_message.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qm::sharing {

inline constexpr std::size_t kScanDecks = 6;
// The scan reads a file's sample rate and samples per pixel; anything shorter has no header.
inline constexpr std::size_t kWaveformHeaderBytes = 16;
// The upload header gives the length in 32 bits: a larger file can be neither announced nor uploaded.
inline constexpr std::uint64_t kMaxUploadBytes = 0xFFFFFFFFull;

using WaveformBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// One cached waveform ready for sharing; immutable, shared by the scan, the upload list and every upload.
struct ScannedWaveform
{
    std::string md5; // the track key: MD5 of the deck's title, 32 lowercase hex digits
    std::string rev; // the first 8 bytes of the file's SHA-256, 16 lowercase hex digits
    WaveformBytes data;
    std::array<std::uint8_t, 16> md5_digest{};
    std::array<std::uint8_t, 32> sha256{};
    double px_per_s = 0.0;
    std::uint64_t seq = 0;

    std::size_t size() const { return data ? data->size() : 0; }
};

// A cache file's modification time (0 when the file system has none) and size.
struct FileStamp
{
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    std::uint64_t size = 0;

    bool operator==(const FileStamp&) const = default;
};

// One viewer deck as the last scan left it. A deck whose file is unusable keeps the file's stamp, so the
// same file is neither read nor reported again until it changes.
struct WaveformScanEntry
{
    std::string title; // empty: no track
    std::optional<FileStamp> stamp;
    std::shared_ptr<const ScannedWaveform> waveform;
};

struct WaveformScan
{
    std::array<WaveformScanEntry, kScanDecks> entries;
    std::uint64_t counter = 0;
};

// The 16 raw bytes behind a 32-digit lowercase hex digest; none for anything else. Thread-safe: yes.
std::optional<std::array<std::uint8_t, 16>> md5_digest_of(std::string_view hex);
// The SHA-256 of `bytes`. Thread-safe: yes.
std::array<std::uint8_t, 32> sha256_of(std::span<const std::uint8_t> bytes);

// The record of a waveform's `bytes` under its track key `md5` (32 lowercase hex digits): the key's raw
// digest, the SHA-256 and the rev from it. Thread-safe: yes.
std::shared_ptr<const ScannedWaveform> make_scanned_waveform(std::string md5, std::vector<std::uint8_t> bytes,
                                                             double px_per_s, std::uint64_t seq);

// One scan of the six decks' cache files in `cache_dir` (none: no file is looked at), starting from the
// previous scan. Reads files and hashes: never call it on the network thread. Every problem with a file
// is logged once per change of the file or of the deck's title; nothing is written or removed.
// Thread-safe: yes (it owns its inputs).
WaveformScan scan_cached_waveforms(const web::DeckTitleList& titles, WaveformScan previous,
                                   const std::optional<std::filesystem::path>& cache_dir);

} // namespace qm::sharing
