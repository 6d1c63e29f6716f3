// Reading a track key from a 32-byte Hash field, and the hexadecimal text of any Hash.
#pragma once

#include "feed/codec/brv_records.hpp"

#include <optional>
#include <string>

namespace qm::feed {

// 64 lower-case hexadecimal characters, two per byte in order. Thread-safe: yes.
std::string hex_encode_32(const TrackKey& hash);

// The track key held in a Hash field: the 32 bytes must all be ASCII hexadecimal digits (either
// case); the key is that text lower-cased. Anything else (a NUL, a space, non-text) gives none.
// Thread-safe: yes.
std::optional<std::string> read_md5_key_field(const TrackKey& hash);

// The key when there is one, else the hexadecimal form: how messages name a Hash. Thread-safe: yes.
std::string hash_hex_or_text(const std::optional<std::string>& key, const TrackKey& hash);

} // namespace qm::feed
