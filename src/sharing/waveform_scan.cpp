// The scan of the decks' cached waveforms.
#include "sharing/waveform_scan.hpp"

#include "logging/net_log.hpp"
#include "logging/rate_limit.hpp"
#include "util/read_file.hpp"
#include "util/text.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <utility>

namespace qm::sharing {

using log::net_log;

namespace {

// Turns each deck's title into a cache file name, stats that file and, unless title and stamp
// match the last scan, reads, checks and hashes it into an immutable record. scan_cached_waveforms
// walks the decks in order and hands scan_deck the same deck's entry from the previous scan, which
// is either passed through or replaced. Apart from the log limiter nothing here outlives a call:
// the caller keeps the returned scan and gives it back next time, and with it the counter that
// numbers the records. A file refused on the way leaves an entry with a stamp but no waveform.
std::optional<FileStamp> stamp_of(const std::filesystem::path& file)
{
    struct stat info
    {
    };
    if (::stat(file.c_str(), &info) != 0) {
        return std::nullopt;
    }
    FileStamp stamp;
    stamp.seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    stamp.nanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    return stamp;
}

// The caller must make sure that offset + 3 lies inside the buffer; there is no check here. The
// bytes 44 AC 00 00 give 0xAC44 = 44100, while a set top bit gives a negative number, which
// scan_deck refuses.
std::int32_t read_i32_le(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[offset]) |
                                (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
                                (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
                                (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
    return static_cast<std::int32_t>(value);
}

// A file's problem, at most a few lines a window: each is logged once per change of the file, but a
// cache folder full of bad files on six decks changing at once is still outside input.
template <typename... Args> void warn_file(fmt::format_string<Args...> format, Args&&... args)
{
    // The limiter is static inside a template, so each combination of argument types has a window
    // of its own.
    static log::RateLimit lines;
    if (const auto suppressed = lines.admit()) {
        net_log().warn("{}{}", fmt::format(format, std::forward<Args>(args)...),
                       log::suppressed_note(*suppressed));
    }
}

WaveformScanEntry scan_deck(const std::string& title, const WaveformScanEntry* previous,
                            const std::optional<std::filesystem::path>& cache_dir, std::uint64_t& counter)
{
    if (title.empty()) {
        return {};
    }
    const std::string key = compute_md5_hex(title);
    const auto file = cache_dir ? std::optional(*cache_dir / (key + ".rwf")) : std::nullopt;
    // The stamp is taken before the read. A file rewritten between the two is kept under its older
    // stamp, so the next scan sees a difference and reads it again.
    const auto stamp = file ? stamp_of(*file) : std::nullopt;

    if (previous != nullptr && previous->title == title) {
        if (!stamp) {
            // A file that has vanished takes its waveform out of the entry; an entry that had no
            // file is passed on as it is. Every failure of stat counts as a missing file and logs
            // nothing.
            return previous->stamp ? WaveformScanEntry{title, std::nullopt, nullptr} : *previous;
        }
        if (previous->stamp && *previous->stamp == *stamp) {
            return *previous;
        }
    }
    if (!stamp) {
        return {title, std::nullopt, nullptr};
    }
    // The upload header's length is 32 bits: a larger file would go out with a wrong length, so it is
    // refused before it is read (and should it grow past the limit while being read).
    const FileBytes read = read_file_bytes(*file, static_cast<std::size_t>(kMaxUploadBytes));
    if (read.too_large) {
        warn_file("skerrowlane: waveform {} is too large for an upload ({} B); not uploading it", key,
                  stamp->size);
        return {title, stamp, nullptr};
    }
    if (read.error_number != 0) {
        warn_file("skerrowlane: can't read {}: {}", file->string(), std::strerror(read.error_number));
        return {title, stamp, nullptr};
    }
    if (read.bytes.size() < kWaveformHeaderBytes) {
        warn_file("skerrowlane: waveform {} is too short for a header", key);
        return {title, stamp, nullptr};
    }
    std::vector<std::uint8_t> bytes(read.bytes.begin(), read.bytes.end());
    // The 16-byte minimum above keeps both reads inside the buffer, the second covering bytes 12
    // to 15. Both values must be positive because their quotient is the resolution: 44100 over 441
    // gives 100 px per second.
    const std::int32_t rate = read_i32_le(bytes, 8);
    const std::int32_t samples_per_px = read_i32_le(bytes, 12);
    if (rate <= 0 || samples_per_px <= 0) {
        warn_file("skerrowlane: waveform {} has a bad header (rate {}, samples/px {}); not uploading it", key,
                  rate, samples_per_px);
        return {title, stamp, nullptr};
    }
    auto record = make_scanned_waveform(
        key, std::move(bytes), static_cast<double>(rate) / static_cast<double>(samples_per_px), counter + 1);
    // A file that was touched but holds the same bytes keeps its old record and `seq`, so it
    // doesn't move up the upload list. With the counter at 7 the candidate was built with 8;
    // dropping it here leaves the counter at 7, and the next new record gets the 8.
    if (previous != nullptr && previous->waveform && previous->waveform->md5_digest == record->md5_digest &&
        previous->waveform->sha256 == record->sha256) {
        return {title, stamp, previous->waveform};
    }
    ++counter;
    return {title, stamp, std::move(record)};
}

} // namespace

std::optional<std::array<std::uint8_t, 16>> md5_digest_of(std::string_view hex)
{
    if (hex.size() != 32) {
        return std::nullopt;
    }
    // For "1f" the nibbles are 1 and 15, giving (1 << 4) | 15 = 31. Uppercase letters count as
    // invalid, and one bad digit discards the whole digest.
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    std::array<std::uint8_t, 16> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = nibble(hex[2 * i]);
        const int low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out[i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return out;
}

std::array<std::uint8_t, 32> sha256_of(std::span<const std::uint8_t> bytes)
{
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    // EVP_Digest fails only when it cannot allocate; a wrong digest would be worse than an exception.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-256 digest failed");
    }
    return digest;
}

std::shared_ptr<const ScannedWaveform> make_scanned_waveform(std::string md5, std::vector<std::uint8_t> bytes,
                                                             double px_per_s, std::uint64_t seq)
{
    auto record = std::make_shared<ScannedWaveform>();
    // Both digests are computed before their sources are moved into the record; after the moves
    // `md5` and `bytes` no longer hold the input.
    record->md5_digest = md5_digest_of(md5).value_or(std::array<std::uint8_t, 16>{});
    record->md5 = std::move(md5);
    record->sha256 = sha256_of(bytes);
    record->rev = hex_text(std::span(record->sha256).first(8));
    record->data = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    record->px_per_s = px_per_s;
    record->seq = seq;
    return record;
}

WaveformScan scan_cached_waveforms(const web::DeckTitleList& titles, WaveformScan previous,
                                   const std::optional<std::filesystem::path>& cache_dir)
{
    WaveformScan next;
    next.counter = previous.counter;
    // The counter runs on through the decks: from 4, three new records get 5, 6 and 7, so within
    // one scan a later deck ranks as newer. Entries are compared deck by deck, so a title that
    // moves to another deck is read again there.
    for (std::size_t deck = 0; deck < kScanDecks; ++deck) {
        next.entries[deck] = scan_deck(titles[deck], &previous.entries[deck], cache_dir, next.counter);
    }
    return next;
}

} // namespace qm::sharing
