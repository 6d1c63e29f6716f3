// CSV reading record by record from a stream, and the one field escaping of every CSV we write.
#include "sheets/csv.hpp"

#include <algorithm>

#include "util/utf8.hpp"

#include <span>

namespace qm::sheets {

// Pulls CSV records one at a time from a stream buffer and writes fields and records back out.
// Each next() call builds the fields byte by byte through peek() and get(), counts lines as it
// goes, then checks the encoding and the field count against the first record. A read failure is
// remembered for the life of the reader. On the writing side the text mark for spreadsheets goes
// on before the quoting, and csv_text_from_safe takes it off once the reader has undone the
// quoting.
CsvReader::CsvReader(std::istream& input) : input_(*input.rdbuf()) {}

// Straight from the stream buffer, so that a read failure (which file buffers throw) is seen at the
// exact byte where it happened and everything before it still counts.
int CsvReader::peek()
{
    // Once a read has thrown, the buffer is not touched again: later next() calls keep answering
    // kInputError instead of reading on past a gap.
    if (input_failed_) {
        return -1;
    }
    try {
        const auto c = input_.sgetc();
        return c == std::char_traits<char>::eof() ? -1 : c;
    } catch (const std::exception&) {
        input_failed_ = true;
        return -1;
    }
}

int CsvReader::get()
{
    const int c = peek();
    if (c >= 0) {
        input_.sbumpc();
    }
    return c;
}

CsvStep CsvReader::next()
{
    fields_.clear();
    error_.clear();
    // Blank lines between records are skipped.
    for (;;) {
        const int c = peek();
        if (c == '\n') {
            get();
            ++line_;
        } else if (c == '\r') {
            get();
            if (peek() == '\n') {
                get();
            }
            ++line_;
        } else {
            break;
        }
    }
    // -1 stands for both the end and a failure, so the flag has to be looked at before the end is
    // reported.
    if (peek() < 0) {
        if (input_failed_) {
            error_ = "failed to read the input";
            return CsvStep::kInputError;
        }
        return CsvStep::kEnd;
    }
    record_line_ = line_;
    fields_.emplace_back();
    bool quoted = false;
    // A quote opens a quoted field only as its first byte: a"b stays as it is. After the closing
    // quote further bytes are plain data, so "ab"c reads as abc.
    bool at_field_start = true;
    for (;;) {
        const int c = get();
        if (c < 0) {
            break;
        }
        if (quoted) {
            if (c == '"') {
                if (peek() == '"') {
                    get();
                    fields_.back().push_back('"');
                } else {
                    quoted = false;
                }
            } else {
                // A CR LF inside quotes counts as one line, at its LF; both bytes stay in the
                // field.
                if (c == '\n' || (c == '\r' && peek() != '\n')) {
                    ++line_;
                }
                fields_.back().push_back(static_cast<char>(c));
            }
            continue;
        }
        if (c == ',') {
            fields_.emplace_back();
            at_field_start = true;
            continue;
        }
        if (c == '\n' || c == '\r') {
            if (c == '\r' && peek() == '\n') {
                get();
            }
            ++line_;
            break;
        }
        if (c == '"' && at_field_start) {
            quoted = true;
        } else {
            fields_.back().push_back(static_cast<char>(c));
        }
        at_field_start = false;
    }
    // A failure in the middle of a record must not pass for its end. A plain end of input does
    // finish the record, so the last line needs no line break.
    if (input_failed_) {
        error_ = "failed to read the input";
        return CsvStep::kInputError;
    }
    // The width is fixed before the UTF-8 check, so a first record refused as bad still sets the
    // count for the later ones.
    if (!header_seen_) {
        header_seen_ = true;
        header_fields_ = fields_.size();
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const auto& field = fields_[i];
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(field.data()), field.size());
        if (const auto fault = find_utf8_fault(bytes)) {
            error_ = "line " + std::to_string(record_line_) + ", field " + std::to_string(i + 1) + ": " +
                     utf8_fault_text(*fault);
            return CsvStep::kBadRecord;
        }
    }
    if (fields_.size() != header_fields_) {
        error_ = "line " + std::to_string(record_line_) + ": found record with " +
                 std::to_string(fields_.size()) + " fields, but the header has " +
                 std::to_string(header_fields_) + " fields";
        return CsvStep::kBadRecord;
    }
    return CsvStep::kRecord;
}

std::string csv_escape_field(std::string_view field)
{
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(field);
    }
    std::string out;
    out.reserve(field.size() + 2);
    out.push_back('"');
    for (const char c : field) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

namespace {

// What a spreadsheet takes for the start of a formula (or strips as blank), and the mark itself.
bool needs_text_mark(char c)
{
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r' || c == '\'';
}

} // namespace

std::string csv_safe_text(std::string_view text)
{
    if (text.empty() || !needs_text_mark(text.front())) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size() + 1);
    out.push_back('\'');
    out.append(text);
    return out;
}

std::string csv_text_from_safe(std::string_view field)
{
    // '=1 gives =1 and '' gives ', while 'abc and a lone apostrophe stay as they are, since
    // csv_safe_text writes neither.
    if (field.size() >= 2 && field.front() == '\'' && needs_text_mark(field[1])) {
        field.remove_prefix(1);
    }
    return std::string(field);
}

void append_csv_text_field(std::string& out, std::string_view text)
{
    const bool mark = !text.empty() && needs_text_mark(text.front());
    // One pass over the text (find_first_of looks each byte up in the set by a call of its own).
    const bool quote = std::any_of(text.begin(), text.end(),
                                   [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
    if (!quote) {
        if (mark) {
            out.push_back('\'');
        }
        out.append(text);
        return;
    }
    out.push_back('"');
    // The mark goes inside the quotes, where the reader sees it as the field's first character:
    // =a,b becomes "'=a,b".
    if (mark) {
        out.push_back('\'');
    }
    for (const char c : text) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

void append_csv_record(std::string& out, const std::vector<std::string>& fields)
{
    // A lone empty field would make a blank line, which readers skip.
    if (fields.size() == 1 && fields.front().empty()) {
        out += "\"\"\n";
        return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        out += csv_escape_field(fields[i]);
    }
    out.push_back('\n');
}

} // namespace qm::sheets
