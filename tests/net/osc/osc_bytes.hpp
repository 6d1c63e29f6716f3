// Builds OSC datagrams by hand for the tests: padded strings, big-endian words, bundles.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace qm::test {

using Bytes = std::vector<std::uint8_t>;

// The string, a NUL and NULs up to a multiple of four.
inline Bytes padded(std::string_view text)
{
    Bytes out(text.begin(), text.end());
    out.resize((text.size() / 4 + 1) * 4, 0);
    return out;
}

inline Bytes be32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

inline Bytes be64(std::uint64_t v)
{
    Bytes out = be32(static_cast<std::uint32_t>(v >> 32));
    const Bytes low = be32(static_cast<std::uint32_t>(v));
    out.insert(out.end(), low.begin(), low.end());
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A bundle with time tag 1 and the given encoded elements, each behind its size.
inline Bytes bundle_of(std::initializer_list<Bytes> elements)
{
    Bytes out = cat({padded("#bundle"), be64(1)});
    for (const auto& element : elements) {
        out = cat({out, be32(static_cast<std::uint32_t>(element.size())), element});
    }
    return out;
}

} // namespace qm::test
