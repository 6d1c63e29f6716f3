// UTF-8 validation and the texts of its faults.
#include "util/utf8.hpp"

#include <cstring>
#include <string>

namespace qm {

// Walks the input one sequence at a time and stops at the first that breaks UTF-8. The lead byte
// sets the width, the second byte is checked against a range that depends on the lead, and later
// bytes need only be continuation bytes. A fault carries the sequence's start, so all before it is
// valid, and a length only when a wrong byte was seen; the text function words the two cases
// differently.
std::optional<Utf8Fault> find_utf8_fault(std::span<const std::uint8_t> bytes)
{
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Titles and paths are mostly ASCII: step over eight such bytes at a time.
        while (n - i >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + i, 8);
            // Tests the top bit of eight bytes at once, so byte order does not matter.
            if ((word & 0x8080808080808080ull) != 0) {
                break;
            }
            i += 8;
        }
        if (i >= n) {
            break;
        }
        const std::size_t start = i;
        const std::uint8_t first = bytes[i++];
        if (first < 0x80) {
            continue;
        }
        auto fault = [&](std::optional<std::size_t> len) { return Utf8Fault{start, len}; };
        auto is_cont = [](std::uint8_t b) { return (b & 0xc0u) == 0x80u; };
        std::size_t width = 0;
        // 0xc0 and 0xc1 could only start overlong forms, so they fall through to the one-byte
        // fault.
        if (first >= 0xc2 && first <= 0xdf) {
            width = 2;
        } else if (first >= 0xe0 && first <= 0xef) {
            width = 3;
        } else if (first >= 0xf0 && first <= 0xf4) {
            width = 4;
        } else {
            return fault(1);
        }
        if (i >= n) {
            return fault(std::nullopt);
        }
        const std::uint8_t second = bytes[i++];
        if (width == 2) {
            if (!is_cont(second)) {
                return fault(1);
            }
            continue;
        }
        bool second_ok = false;
        if (width == 3) {
            // After 0xe0 a second byte below 0xa0 would be overlong; after 0xed one above 0x9f
            // would encode a surrogate.
            second_ok = (first == 0xe0 && second >= 0xa0 && second <= 0xbf) ||
                        (first >= 0xe1 && first <= 0xec && is_cont(second)) ||
                        (first == 0xed && second >= 0x80 && second <= 0x9f) ||
                        (first >= 0xee && is_cont(second));
        } else {
            // Likewise 0xf0 excludes overlong forms, and 0xf4 stops at U+10FFFF.
            second_ok = (first == 0xf0 && second >= 0x90 && second <= 0xbf) ||
                        (first >= 0xf1 && first <= 0xf3 && is_cont(second)) ||
                        (first == 0xf4 && second >= 0x80 && second <= 0x8f);
        }
        if (!second_ok) {
            return fault(1);
        }
        for (std::size_t k = 2; k < width; ++k) {
            if (i >= n) {
                return fault(std::nullopt);
            }
            if (!is_cont(bytes[i++])) {
                // The good bytes before the wrong one: e2 82 41 gives 2.
                return fault(k);
            }
        }
    }
    return std::nullopt;
}

std::string utf8_fault_text(const Utf8Fault& fault)
{
    if (fault.error_len) {
        return "invalid utf-8 sequence of " + std::to_string(*fault.error_len) + " bytes from index " +
               std::to_string(fault.valid_up_to);
    }
    return "incomplete utf-8 byte sequence from index " + std::to_string(fault.valid_up_to);
}

} // namespace qm
