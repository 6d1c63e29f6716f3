// The feed cache files (<key>.rwf, .cues, .bg): atomic writes and storing a completed transfer.
#pragma once

#include "feed/codec/brv_records.hpp"
#include "feed/intake/transfer.hpp"
#include "util/result.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::feed {

// Writes `bytes` through a temporary file beside the target and a rename (the program's one atomic
// save), so a reader finds the old file or the new one, never half of one. On failure the temporary
// file is removed and the target left as it was. Thread-safe: yes (blocking: never on the network
// thread).
qm::Result<void> write_cache_file_atomically(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> bytes);

// Removes a cache file that failed its checks, so that it is neither served to peers nor kept in place
// of a good copy, and logs its path and `reason` once ("Removed broken cache file {path}: {reason}").
// Asking for the track again is the caller's: a track change asks for a missing .rwf, and the
// controller asks once per track and source for files check_cache_file removed. Thread-safe: yes
// (blocking).
void discard_broken_cache_file(const std::filesystem::path& path, std::string_view reason);

// What check_cache_file found.
enum class CacheFileCheck
{
    missing, // no file, or one that cannot be read
    good,
    removed // it failed its checks and was removed
};

// Whether the cache file of `type` at `path` passes its checks: a .rwf its header against the file's
// size (the peaks are not read), a .cues or .bg its whole decode. A file that fails them is removed
// with discard_broken_cache_file. Thread-safe: yes (blocking).
CacheFileCheck check_cache_file(const std::filesystem::path& path, TransferType type);

// "<key>.rwf", "<key>.cues" or "<key>.bg".
std::string cache_file_name(TransferType type, const std::string& track_key);

// A transfer that was decoded and stored: the track key its ready event announces.
struct StoredTransfer
{
    TransferType type;
    std::string track_key;
};

// Decodes a completed transfer's payload and stores it in `<config_dir>/cache`: the waveform's
// Data bytes (kept when the file exists and Replace is false), or the cues or beat-grid payload
// as received. Returns the ready event's key; none when the payload does not decode, its Hash
// holds no track key, or there is no configuration directory. A failed write is logged and still
// announced. `chunk_hash` names the transfer in messages, `sender` is the dotted address of the
// last chunk's sender. Thread-safe: yes (blocking: runs on a worker).
std::optional<StoredTransfer>
store_completed_transfer(TransferType type, const Bytes& payload, const TrackKey& chunk_hash,
                         const std::string& sender, const std::optional<std::filesystem::path>& config_dir);

} // namespace qm::feed
