// The feed cache files (<key>.rwf, .cues, .bg): atomic writes and storing a completed transfer.
#include "feed/intake/cache_file.hpp"

#include "feed/codec/brv_decode.hpp"
#include "feed/codec/rwf_layout.hpp"
#include "feed/intake/track_key.hpp"
#include "logging/net_log.hpp"

#include "state/atomic_file.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qm::feed {

using log::net_log;

// Stores finished waveform, cue and beat-grid transfers in the cache folder and checks cached
// files later. store_completed_transfer picks a store function by type, which decodes the payload,
// takes the track key from the payload's own hash, writes the file and returns the key.
// check_cache_file reads such a file back, tests it and deletes it if the test fails. The formats
// on disk differ: a waveform file holds only the data inside the payload, while cue and beat-grid
// files hold the whole encoded payload, so the same decoders read them again.
qm::Result<void> write_cache_file_atomically(const std::filesystem::path& path,
                                             std::span<const std::uint8_t> bytes)
{
    return qm::save_file_atomically(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void discard_broken_cache_file(const std::filesystem::path& path, std::string_view reason)
{
    std::error_code ec;
    // A false result means either a failure or a file that was already gone; only the error code
    // tells them apart. A file that has vanished therefore counts as removed.
    if (!std::filesystem::remove(path, ec) && ec) {
        net_log().error("Could not remove broken cache file {}: {}: {}", path.string(), reason, ec.message());
        return;
    }
    net_log().warn("Removed broken cache file {}: {}", path.string(), reason);
}

namespace {

// Up to `limit` bytes of the file from its start, and its size; none when it cannot be opened or read.
std::optional<std::pair<std::vector<std::uint8_t>, std::uint64_t>>
read_file_start(const std::filesystem::path& path, std::uint64_t limit)
{
    // The close-on-exec flag keeps the descriptor from leaking into programs started while it is
    // open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st = {};
    // Asking the open descriptor rather than the path ties type and size to the file being read,
    // even if another one is renamed over the path meanwhile. Directories and devices are turned
    // away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The buffer never exceeds the limit: a 10,000-byte waveform read with a limit of 24 gets 24
    // bytes. An empty file gives an empty buffer and skips the loop.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(size, limit)));
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, so the loop goes on from the filled count
    // until the buffer is full or the file ends.
    while (filled < bytes.size()) {
        const ssize_t got =
            ::pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
        // A signal interrupted the call before it read anything, so the same read is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        // The file ended before the size reported earlier; without this break the loop would spin
        // forever on zero-byte reads.
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // A file that shrank since is checked as it is now.
    const std::uint64_t checked_size = filled < bytes.size() ? std::uint64_t(filled) : size;
    // Cuts off the zero bytes that were never filled, which would otherwise be checked as file
    // content.
    bytes.resize(filled);
    return std::make_pair(std::move(bytes), checked_size);
}

} // namespace

CacheFileCheck check_cache_file(const std::filesystem::path& path, TransferType type)
{
    // The waveform check needs only the header and the file's total size, so a large file costs
    // one small read. Cues and beat grids have to be decoded whole.
    const std::uint64_t limit =
        type == TransferType::waveform ? kRwfHeaderSize : std::numeric_limits<std::uint64_t>::max();
    auto read = read_file_start(path, limit);
    // A file that exists but cannot be opened or read is also reported as missing, and it is left
    // in place; only content that fails its check leads to removal.
    if (!read) {
        return CacheFileCheck::missing;
    }
    const auto& [bytes, size] = *read;
    // Stays empty while no check has failed; the text doubles as the verdict below and as the
    // logged reason for removal.
    std::string error;
    switch (type) {
    case TransferType::waveform:
        // The full size goes in beside the header bytes, so a file cut short within its peaks is
        // found without reading them.
        if (auto layout = check_rwf_header(bytes, size); !layout) {
            error = layout.error();
        }
        break;
    case TransferType::cues:
        if (auto payload = decode_brv_cues_payload(bytes); !payload) {
            error = payload.error();
        }
        break;
    case TransferType::beatgrid:
        if (auto payload = decode_beatgrid_payload(bytes); !payload) {
            error = payload.error();
        }
        break;
    }
    if (error.empty()) {
        return CacheFileCheck::good;
    }
    discard_broken_cache_file(path, error);
    return CacheFileCheck::removed;
}

// Writing and looking up must agree on this name, since the extension alone tells apart the three
// files of one track.
std::string cache_file_name(TransferType type, const std::string& track_key)
{
    switch (type) {
    case TransferType::waveform:
        return track_key + ".rwf";
    case TransferType::cues:
        return track_key + ".cues";
    case TransferType::beatgrid:
        return track_key + ".bg";
    }
    // Reached only by a value outside the enum, as each named type returns above.
    return track_key;
}

namespace {

void log_decode_failure(TransferType type, const TrackKey& chunk_hash, const std::string& error)
{
    // The payload could not be decoded, so its own hash is not available; the hash from the
    // transfer's chunks identifies it in the log instead.
    const std::string hash = hash_hex_or_text(read_md5_key_field(chunk_hash), chunk_hash);
    switch (type) {
    case TransferType::waveform:
        net_log().error("Failed to decode waveform data for hash {}: {}", hash, error);
        break;
    case TransferType::cues:
        net_log().error("Failed to decode cues data for hash {}: {}", hash, error);
        break;
    case TransferType::beatgrid:
        net_log().error("Failed to decode beatgrid data for hash {}: {}", hash, error);
        break;
    }
}

// The track key of a decoded payload's own Hash; logs and gives none when it holds no key.
std::optional<std::string> payload_key(TransferType type, const TrackKey& hash, const std::string& sender)
{
    auto key = read_md5_key_field(hash);
    if (!key) {
        // The key becomes part of a file name, so a hash field that does not parse as a key ends
        // the transfer here. The raw bytes are logged because there is no readable key to show.
        net_log().error("Discarding {} with a malformed hash (raw bytes: {}) from {}",
                        transfer_type_name(type), hex_encode_32(hash), sender);
    }
    return key;
}

void write_or_log(TransferType type, const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    // A failed write ends in the log and is not passed back, so callers go on as they do after a
    // successful one.
    if (auto written = write_cache_file_atomically(path, bytes); !written) {
        net_log().error("Failed to write {} file {}: {}", transfer_type_name(type), path.string(),
                        written.error());
    }
}

// The chunk hash serves only the message about a failed decode; the file name comes from the hash
// inside the payload.
std::optional<StoredTransfer> store_waveform(const Bytes& payload, const TrackKey& chunk_hash,
                                             const std::string& sender,
                                             const std::optional<std::filesystem::path>& config_dir)
{
    auto decoded = decode_waveform_data(payload);
    if (!decoded) {
        log_decode_failure(TransferType::waveform, chunk_hash, decoded.error());
        return std::nullopt;
    }
    auto key = payload_key(TransferType::waveform, decoded->hash, sender);
    // The key is taken before the directory is looked at, so a malformed hash is logged even when
    // there is nowhere to store. Without a directory nothing is written and no transfer is
    // reported.
    if (!key || !config_dir) {
        return std::nullopt;
    }
    const auto path = *config_dir / "cache" / cache_file_name(TransferType::waveform, *key);
    std::error_code ec;
    // If the lookup itself fails, the file is treated as absent and the waveform is written.
    const bool exists = std::filesystem::exists(path, ec) && !ec;
    // An existing file is overwritten only when the sender asks for it. A kept file still leads to
    // the normal return below, since a waveform for this track is in the cache either way.
    if (exists && !decoded->replace) {
        net_log().debug("Keeping cached waveform for {} (non-replacement transmission)", *key);
    } else {
        // Only the inner data is written, without the MessagePack wrapping, because
        // check_rwf_header expects the header words at the very start of the file.
        write_or_log(TransferType::waveform, path, decoded->data);
    }
    // The key is moved out last, after the path and the log line have used it.
    return StoredTransfer{TransferType::waveform, std::move(*key)};
}

// Cues have no replace flag, so a new transfer overwrites the cached file each time.
std::optional<StoredTransfer> store_cues(const Bytes& payload, const TrackKey& chunk_hash,
                                         const std::string& sender,
                                         const std::optional<std::filesystem::path>& config_dir)
{
    auto decoded = decode_brv_cues_payload(payload);
    if (!decoded) {
        log_decode_failure(TransferType::cues, chunk_hash, decoded.error());
        return std::nullopt;
    }
    auto key = payload_key(TransferType::cues, decoded->hash, sender);
    if (!key || !config_dir) {
        return std::nullopt;
    }
    // Stores the payload exactly as received; decoding served to validate it and to obtain the key
    // and the counts for the log.
    write_or_log(TransferType::cues, *config_dir / "cache" / cache_file_name(TransferType::cues, *key),
                 payload);
    const auto hot =
        std::count_if(decoded->cues.begin(), decoded->cues.end(), [](const BrvCue& c) { return c.hotcue; });
    net_log().info("Cues received for {} ({} cues, {} hot)", *key, decoded->cues.size(), hot);
    return StoredTransfer{TransferType::cues, std::move(*key)};
}

// Follows the same steps as store_cues: decode, take the key, then overwrite the cached file with
// the undecoded payload.
std::optional<StoredTransfer> store_beatgrid(const Bytes& payload, const TrackKey& chunk_hash,
                                             const std::string& sender,
                                             const std::optional<std::filesystem::path>& config_dir)
{
    auto decoded = decode_beatgrid_payload(payload);
    if (!decoded) {
        log_decode_failure(TransferType::beatgrid, chunk_hash, decoded.error());
        return std::nullopt;
    }
    auto key = payload_key(TransferType::beatgrid, decoded->hash, sender);
    if (!key || !config_dir) {
        return std::nullopt;
    }
    write_or_log(TransferType::beatgrid,
                 *config_dir / "cache" / cache_file_name(TransferType::beatgrid, *key), payload);
    // The beat total is the payload's own field, not a sum over the markers made here.
    net_log().info("Beatgrid received for {} ({} markers, {} total beats)", *key, decoded->markers.size(),
                   decoded->total);
    return StoredTransfer{TransferType::beatgrid, std::move(*key)};
}

} // namespace

// Gives none when the payload does not decode, its hash is malformed or there is no configuration
// directory. Otherwise the result names the type and track key, which a caller can use to announce
// the file.
std::optional<StoredTransfer> store_completed_transfer(TransferType type, const Bytes& payload,
                                                       const TrackKey& chunk_hash, const std::string& sender,
                                                       const std::optional<std::filesystem::path>& config_dir)
{
    switch (type) {
    case TransferType::waveform:
        return store_waveform(payload, chunk_hash, sender, config_dir);
    case TransferType::cues:
        return store_cues(payload, chunk_hash, sender, config_dir);
    case TransferType::beatgrid:
        return store_beatgrid(payload, chunk_hash, sender, config_dir);
    }
    return std::nullopt;
}

} // namespace qm::feed
