// The NML document reader: XML on pugixml, mapped onto the NML records by one field-table mapper.
#pragma once

#include "project/nml/nml_records.hpp"
#include "util/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace qm::project::nml {

// Elements nested deeper than this fail the read, so no walk of a hostile file runs away.
inline constexpr int kMaxNmlDepth = 256;

// What one read may take: the text, its parsed tree (bounded from the count of "<" and "=" before
// parsing) and the records. A real collection takes five to six times its file's size, so every file
// up to the import's size bound of 256 MiB fits; a file of many tiny elements fails instead.
inline constexpr std::size_t kMaxNmlReadBytes = std::size_t{2} << 30;

// The whole document as UTF-8 text (byte-order mark already dropped) into its records. Only the five
// predefined entities and character references are known: a DOCTYPE is passed over unread, so a
// reference to one of its entities fails like any unknown one, and nothing is ever fetched. Errors:
// the reason, for a DEBUG line (the import shows one text for all). Thread-safe: yes.
Result<RawNml> read_nml_document(std::string text);

// An attribute value as written with amp, lt, gt, apos and quot and decimal and hexadecimal character
// references (of XML characters only) replaced; any other ampersand fails. Thread-safe: yes.
Result<std::string> decode_xml_text(std::string_view raw);

} // namespace qm::project::nml
