// The codec error texts.
#include "net/link/discovery/codec_error.hpp"

#include <fmt/format.h>

namespace qm::link::codec_error {

// Builds each codec failure as an Error whose text names the kind of failure before the detail,
// ready to be returned from a function that yields a Result.
Error string_too_long(std::size_t length)
{
    return make_error(
        fmt::format("encoding error: string of {} bytes exceeds the u32 length prefix", length));
}

Error message_too_large(std::size_t size, std::size_t maximum)
{
    return make_error(
        fmt::format("encoding error: encoded message of {} bytes exceeds the maximum of {}", size, maximum));
}

Error unexpected_end()
{
    return make_error("decoding error: unexpected end of input");
}

Error invalid_bool(std::uint8_t value)
{
    return make_error(fmt::format("decoding error: invalid bool value: {}", value));
}

Error protocol(std::string_view detail)
{
    // kInvalidMessageSize, for instance, becomes "protocol error: invalid message size".
    return make_error(fmt::format("protocol error: {}", detail));
}

} // namespace qm::link::codec_error
