// The feedback form as it is posted and as feedback.json keeps it: the body, the saved line and its reading
// back, and the walk over the file's lines. No sockets, no files.
#pragma once

#include "net/support/support.hpp"
#include "util/result.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace qm::support {

inline constexpr std::string_view kFeedbackSubject = "Quillmarsh Feedback Submission";
inline constexpr std::string_view kFormContentType = "application/x-www-form-urlencoded";

// The four pairs in their order: "name" (a copy of the e-mail: the window has no name field), "email",
// "subject", "message", both texts as typed.
FeedbackRecord feedback_form(std::string message, std::string email);

// The pairs as a form body: joined by "&" and "=", a space as "+", every byte but ASCII letters, digits
// and "*-._" as "%" and two upper-case hex digits.
std::string urlencoded_form(const FeedbackRecord& record);

// One line of feedback.json: a compact JSON object of the four fields in ascending key order, ended by
// "\n"; UTF-8 is kept as it is, bytes that are not UTF-8 become U+FFFD.
std::string saved_feedback_line(const FeedbackRecord& record);

// A saved line read back: any JSON value; the four fields taken by name from an object, a missing key or
// a value that is not a string giving an empty text. An error gives the parser's text.
Result<FeedbackRecord> parse_saved_feedback(std::string_view line);

// Calls `line` with each line of `text` that holds more than white space, trimmed: a line ends at "\n",
// a "\r" before it goes, the last line needs no "\n". Stops when `line` returns false.
void for_each_saved_line(std::string_view text, const std::function<bool(std::string_view)>& line);

} // namespace qm::support
