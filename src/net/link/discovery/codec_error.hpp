// The error texts of every Link encoder and decoder: an outer text by kind ("encoding error: {}",
// "decoding error: {}", "protocol error: {}") around the detail. Codec functions return a Result whose
// error is this text.
#pragma once

#include "util/result.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qm::link::codec_error {

// Protocol details.
inline constexpr std::string_view kTimeOutOfRange = "time out of range";
inline constexpr std::string_view kTruncatedPayloadEntry = "truncated payload entry";
inline constexpr std::string_view kInvalidMessageSize = "invalid message size";
inline constexpr std::string_view kInvalidProtocolHeader = "invalid protocol header";

Error string_too_long(std::size_t length);
Error message_too_large(std::size_t size, std::size_t maximum);
Error unexpected_end();
Error invalid_bool(std::uint8_t value);
Error protocol(std::string_view detail);

} // namespace qm::link::codec_error
