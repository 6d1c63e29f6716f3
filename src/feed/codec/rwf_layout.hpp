// The layout checks of a cached waveform file (.rwf), shared by its reader and by whoever serves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "util/result.hpp"

namespace qm::feed {

inline constexpr std::size_t kRwfHeaderSize = 24;

// The header words a .rwf file carries and where its peak block ends.
struct RwfLayout
{
    std::int32_t channels = 0;
    std::int32_t sample_rate = 0;
    std::int32_t samples_per_pixel = 0;
    std::int32_t length = 0;
    std::uint64_t peak_bytes = 0; // 2 x length x channels
    std::uint64_t peaks_end = 0;  // header plus peaks; a colour block may follow
};

// Checks the header of a file of `total_size` bytes (`header` holds at least its first bytes).
// Errors: "File too small", "Invalid waveform length: {n}", "Invalid channel count: {n}",
// "File too small for peak data". Thread-safe: yes.
Result<RwfLayout> check_rwf_header(std::span<const std::uint8_t> header, std::uint64_t total_size);

// The same check on a whole file's bytes.
inline Result<RwfLayout> check_rwf_layout(std::span<const std::uint8_t> bytes)
{
    return check_rwf_header(bytes, bytes.size());
}

} // namespace qm::feed
