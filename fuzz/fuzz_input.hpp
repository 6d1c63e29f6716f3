// What the fuzz targets share: splitting one input into length-prefixed datagrams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qm::fuzz {

// Calls `handle` with each datagram of `input`, a run of records of a 2-byte big-endian length and
// that many bytes; a last record cut short by the end of the input is handed over as it is.
template <class Handle> void for_each_datagram(std::span<const std::uint8_t> input, Handle&& handle)
{
    while (input.size() >= 2) {
        const std::size_t length = (std::size_t{input[0]} << 8) | input[1];
        input = input.subspan(2);
        const std::size_t taken = length < input.size() ? length : input.size();
        handle(input.first(taken));
        input = input.subspan(taken);
    }
}

} // namespace qm::fuzz
