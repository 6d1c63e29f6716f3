// Release notes as plain text: HTML (or any text) turned into readable lines by one scan and a tidy pass,
// without an HTML parser. Pure.
#pragma once

#include <string>
#include <string_view>

namespace qm::updater {

// Drops tags and the content of head, title, style and script, decodes a fixed set of entities and
// character references, collapses white space, turns block tags into line breaks and list items into
// bullets, then trims every line and keeps at most one blank line between lines. Never fails: malformed
// input only loses text; valid UTF-8 in gives valid UTF-8 out. Thread-safe: yes.
std::string release_notes_to_text(std::string_view html);

} // namespace qm::updater
