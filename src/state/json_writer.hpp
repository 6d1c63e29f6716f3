// The pretty JSON writer of the record files: two-space indentation, shortest round-trip numbers.
//
// Form: every member or element on its own line, indented two spaces per level; "key": value;
// empty containers written [] and {}; no line break after the last closing bracket.
// Numbers: the shortest decimal text that reads back to the same value at the value's own precision
// (a float 0.8f gives 0.8), whole numbers with ".0" (30.0), very large or small magnitudes with an
// exponent (1e20, 1.5e-7); non-finite numbers as null.
//
// Thread-safe: no (one writer per text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::json_record {

// The number texts on their own.
std::string format_f64(double value); // "null" when not finite
std::string format_f32(float value);  // "null" when not finite
// A JSON string literal with the standard escapes (quote, backslash, control characters).
std::string quote_string(std::string_view text);

class Writer
{
  public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The next member's key (inside an object); its value follows with one of the value calls.
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    void unsigned_integer(std::uint64_t value);
    void signed_integer(std::int64_t value);
    void number(double value);
    void number(float value);
    void string(std::string_view text);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    void before_value();
    void newline_indent();
    void open(char bracket);  // '{' or '['
    void close(char bracket); // '}' or ']'

    struct Level
    {
        bool empty = true;
    };
    std::string out_;
    std::vector<Level> levels_;
    bool after_key_ = false;
};

} // namespace qm::json_record
