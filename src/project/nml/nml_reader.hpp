// The NML document reader: XML on pugixml, mapped onto the NML records by one field-table mapper.
#pragma once

#include "project/nml/nml_records.hpp"
#include "util/result.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qm::project::nml {

// Elements nested deeper than this fail the read, so no walk of a hostile file runs away.
inline constexpr int kMaxNmlDepth = 256;

// What one read may take: the text, its parsed tree (bounded from the count of "<" and "=" before
// parsing) and the records. A real collection takes five to six times its file's size, so every file
// up to the import's size bound of 256 MiB fits; a file of many tiny elements fails instead.
inline constexpr std::size_t kMaxNmlReadBytes = std::size_t{2} << 30;

// An attribute value may take this many bytes as written; a longer one fails the read.
inline constexpr std::size_t kMaxNmlAttributeBytes = std::size_t{1} << 20;

// Follows a document's bytes as they are read and tells of an attribute value longer than
// kMaxNmlAttributeBytes as soon as its bytes show it, so that a read stops there. Values in tags
// only: comments, CDATA, processing instructions and declarations are passed over. Thread-safe: no.
class AttributeLengthWatch
{
  public:
    // The fault, once the bytes fed so far hold one; none while they do not.
    std::optional<std::string> feed(std::string_view bytes);

  private:
    enum class State
    {
        kText,
        kOpened,  // after "<"
        kBang,    // after "<!", the kind not yet known
        kTag,     // inside a start or end tag
        kValue,   // inside a quoted attribute value
        kComment, // up to "-->"
        kCdata,   // up to "]]>"
        kSkipped, // a processing instruction or declaration, up to ">"
    };
    State state_ = State::kText;
    char quote_ = 0;
    std::string bang_;      // what followed "<!" so far
    char last_[2] = {0, 0}; // the two bytes before the current one
    std::size_t value_bytes_ = 0;
    std::size_t value_start_ = 0;
    std::size_t offset_ = 0;
};

// The whole document as UTF-8 text (byte-order mark already dropped) into its records; an attribute
// value longer than kMaxNmlAttributeBytes fails it. Only the five
// predefined entities and character references are known: a DOCTYPE is passed over unread, so a
// reference to one of its entities fails like any unknown one, and nothing is ever fetched. Errors:
// the reason, for a DEBUG line (the import shows one text for all). Thread-safe: yes.
Result<RawNml> read_nml_document(std::string text);

// An attribute value as written with amp, lt, gt, apos and quot and decimal and hexadecimal character
// references (of XML characters only) replaced; any other ampersand fails. Thread-safe: yes.
Result<std::string> decode_xml_text(std::string_view raw);

} // namespace qm::project::nml
