// Strict base64 decoding.
#include "updater/base64.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace qm::updater {

namespace {

int sextet(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

Result<std::string> decode_base64(std::string_view text)
{
    // Where the padding starts: at most two '=' that end the text.
    std::size_t data_end = text.size();
    while (data_end > 0 && text[data_end - 1] == '=' && text.size() - data_end < 2) {
        --data_end;
    }
    for (std::size_t at = 0; at < data_end; ++at) {
        if (sextet(text[at]) < 0) {
            return make_error(text[at] == '=' ? fmt::format("misplaced padding at {}", at)
                                              : fmt::format("invalid character at {}", at));
        }
    }
    const std::size_t padding = text.size() - data_end;
    const std::size_t tail = data_end % 4; // characters of the last, partial group
    if (tail == 1) {
        return make_error("truncated input");
    }
    if (padding == 0 && tail != 0) {
        return make_error("missing padding");
    }
    if (padding != 0 && (tail == 0 || tail + padding > 4)) {
        return make_error("extra padding");
    }
    if (padding != 0 && tail + padding < 4) {
        return make_error("missing padding");
    }

    std::string bytes;
    bytes.reserve(data_end / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t at = 0; at < data_end; ++at) {
        bits = (bits << 6) | static_cast<std::uint32_t>(sextet(text[at]));
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<char>((bits >> held) & 0xFF));
        }
    }
    if ((bits & ((1u << held) - 1)) != 0) {
        return make_error("non-canonical trailing bits");
    }
    return bytes;
}

} // namespace qm::updater
