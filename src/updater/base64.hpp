// Strict base64, the one decoder of the update key and the download signatures: the standard alphabet,
// padding where the canonical encoding has it, no stray bits after the last byte. Pure.
#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace qm::updater {

// The decoded bytes, or why the text is not canonical base64 ("invalid character at 12", "missing
// padding", "non-canonical trailing bits", ...; positions are byte offsets from 0). Thread-safe: yes.
Result<std::string> decode_base64(std::string_view text);

} // namespace qm::updater
