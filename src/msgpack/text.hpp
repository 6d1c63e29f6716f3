// Texts that decode errors quote: numbers, strings and UTF-8 validation results.
#pragma once

#include "util/message_text.hpp"
#include "util/utf8.hpp"

#include <string>
#include <string_view>

namespace qm::msgpack {

// The number texts are the ones the record reader of the JSON files quotes too.
using qm::float_text;
using qm::float_text_with_point;

// `s` (valid UTF-8) in double quotes, with quotes, backslashes and control characters (C1 too) escaped.
inline std::string quoted_text(std::string_view s)
{
    return debug_quoted(s, C1Controls::kEscaped);
}

// UTF-8 validation is util's as well.
using qm::find_utf8_fault;
using qm::utf8_fault_text;
using qm::Utf8Fault;

} // namespace qm::msgpack
