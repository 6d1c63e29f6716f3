// CSV files of the cue list, setlist and history: one reader, one writer.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace qm::sheets {

// What one step of the reader found.
enum class CsvStep
{
    kRecord,     // record() holds the next record
    kBadRecord,  // record() holds the fields as read; error() says why it does not count
    kInputError, // the input failed; error() says how; nothing more is read
    kEnd,
};

// Reads UTF-8 comma-separated records: records end at LF, CR LF or CR; a field in double quotes
// keeps commas and line breaks and reads "" as one quote; spaces are data; blank lines are skipped.
// The first record is the header: a later record with another number of fields is a bad record, and
// so is one that is not valid UTF-8. Whether a bad record is skipped or ends the reading is the
// caller's choice. Thread-safe: no (one reader per thread).
class CsvReader
{
  public:
    explicit CsvReader(std::istream& input);

    CsvStep next();

    const std::vector<std::string>& record() const { return fields_; }
    // The line where the current record starts, from 1.
    std::uint64_t line() const { return record_line_; }
    const std::string& error() const { return error_; }

  private:
    int get();
    int peek();

    std::streambuf& input_;
    bool input_failed_ = false;
    std::vector<std::string> fields_;
    std::size_t header_fields_ = 0;
    bool header_seen_ = false;
    std::uint64_t line_ = 1;
    std::uint64_t record_line_ = 0;
    std::string error_;
};

// The field as a CSV writer puts it: in double quotes, inner quotes doubled, only when it holds a
// comma, a double quote, CR or LF.
std::string csv_escape_field(std::string_view field);

// A text field (a title, an artist, a label; never a number column) in the form spreadsheets do not read
// as a formula: a text starting with '=', '+', '-', '@', tab or CR gets a leading apostrophe, and so does
// one starting with an apostrophe, so that csv_text_from_safe gives every text back as it was.
std::string csv_safe_text(std::string_view text);
// The text csv_safe_text wrote: one leading apostrophe dropped where it had put one (before one of
// those characters or another apostrophe); any other field as it is.
std::string csv_text_from_safe(std::string_view field);
// Appends csv_escape_field(csv_safe_text(text)) to `out` without building either string on the way.
void append_csv_text_field(std::string& out, std::string_view text);

// Appends one record (escaped fields joined by commas, ended by LF) to `out`.
void append_csv_record(std::string& out, const std::vector<std::string>& fields);

} // namespace qm::sheets
