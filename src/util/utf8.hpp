// UTF-8 validation of read bytes and the texts of its faults, as decode errors quote them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qm {

struct Utf8Fault
{
    std::size_t valid_up_to = 0;
    std::optional<std::size_t> error_len; // none: the input ends inside a sequence
};

// The first fault of `bytes` as UTF-8, or none when it is valid. Thread-safe: yes.
std::optional<Utf8Fault> find_utf8_fault(std::span<const std::uint8_t> bytes);

// "invalid utf-8 sequence of 1 bytes from index 3" or "incomplete utf-8 byte sequence from index 3".
std::string utf8_fault_text(const Utf8Fault& fault);

} // namespace qm
