// The layout checks of a cached waveform file.
#include "feed/codec/rwf_layout.hpp"

#include <string>

namespace qm::feed {

namespace {

// Checks the header of a cached waveform file and works out where its peak block ends, without
// reading the peaks. check_rwf_header first makes sure the header is there, then takes its words
// through read_i32, which joins four bytes lowest first and does no bounds check of its own. The
// size arithmetic runs last, on counts already known to be positive.
std::int32_t read_i32(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    const std::uint32_t value = std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
                                std::uint32_t(bytes[offset + 2]) << 16 |
                                std::uint32_t(bytes[offset + 3]) << 24;
    return static_cast<std::int32_t>(value);
}

} // namespace

Result<RwfLayout> check_rwf_header(std::span<const std::uint8_t> bytes, std::uint64_t total_size)
{
    if (bytes.size() < kRwfHeaderSize || total_size < kRwfHeaderSize) {
        return make_error("File too small");
    }
    RwfLayout out;
    out.channels = read_i32(bytes, 4);
    out.sample_rate = read_i32(bytes, 8);
    out.samples_per_pixel = read_i32(bytes, 12);
    out.length = read_i32(bytes, 20);
    // Zero and negative values must stop here: the casts to unsigned below would turn -1 into a
    // huge count.
    if (out.length < 1) {
        return make_error("Invalid waveform length: " + std::to_string(out.length));
    }
    if (out.channels < 1) {
        return make_error("Invalid channel count: " + std::to_string(out.channels));
    }
    // Both words are below 2^31, so 2 x length x channels stays below 2^63; the sums are checked too.
    if (__builtin_mul_overflow(std::uint64_t(out.length), std::uint64_t(out.channels), &out.peak_bytes) ||
        __builtin_mul_overflow(out.peak_bytes, std::uint64_t(2), &out.peak_bytes) ||
        __builtin_add_overflow(out.peak_bytes, std::uint64_t(kRwfHeaderSize), &out.peaks_end) ||
        total_size < out.peaks_end) {
        // With length 1000 and 2 channels, peak_bytes is 4000 and peaks_end 4024, so a 4023-byte
        // file fails here and a longer one passes.
        return make_error("File too small for peak data");
    }
    return out;
}

} // namespace qm::feed
