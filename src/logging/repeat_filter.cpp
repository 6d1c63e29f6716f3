// Summarising floods of one kind of line.
#include "logging/repeat_filter.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "logging/log_format.hpp"

namespace qm::log {

namespace {

constexpr std::string_view kPlaceholder = "{}";
constexpr std::size_t kMinHexWord = 8;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_hex_digit(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool opens_quote_after(char c)
{
    return std::string_view("=([{:").find(c) != std::string_view::npos;
}

// Finds where a quote opening at a position closes, in time linear in the text over a whole scan
// from left to right.
class QuoteFinder
{
  public:
    explicit QuoteFinder(std::string_view text) : text_(text) {}

    // Where the quote opening at `at` closes, or npos when the text at `at` opens no quote.
    std::size_t end(std::size_t at)
    {
        const char c = text_[at];
        if (c != '\'' && c != '"') {
            return std::string_view::npos;
        }
        if (at > 0 && !is_blank(text_[at - 1]) && !opens_quote_after(text_[at - 1])) {
            return std::string_view::npos;
        }
        // The next same quote after `at`, found again only once the scan has passed the last one.
        std::size_t& next = c == '\'' ? next_single_ : next_double_;
        if (next <= at) {
            next = text_.find(c, at + 1);
        }
        return next;
    }

  private:
    std::string_view text_;
    std::size_t next_single_ = 0;
    std::size_t next_double_ = 0;
};

bool is_argument_word(std::string_view word)
{
    if (std::any_of(word.begin(), word.end(), is_digit)) {
        return true;
    }
    const auto start = word.find_first_not_of("([");
    if (start != std::string_view::npos && word[start] == '/') {
        return true;
    }
    const auto first = word.find_first_not_of("([{");
    const auto last = word.find_last_not_of(".,;:)]}");
    if (first == std::string_view::npos || last == std::string_view::npos || last < first) {
        return false;
    }
    const auto core = word.substr(first, last - first + 1);
    return core.size() >= kMinHexWord && std::all_of(core.begin(), core.end(), is_hex_digit);
}

// Appends "{}" unless the text already ends with one followed by blanks only, which are then dropped:
// a run of arguments becomes one placeholder whatever its length.
void append_placeholder(std::string& out, std::size_t& placeholder_end)
{
    if (placeholder_end != std::string::npos &&
        out.find_first_not_of(" \t\r\n", placeholder_end) == std::string::npos) {
        out.resize(placeholder_end);
        return;
    }
    out += kPlaceholder;
    placeholder_end = out.size();
}

// At most `limit` bytes of `text`, not cutting a UTF-8 sequence, with "..." when cut.
std::string cut_text(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) {
        return std::string(text);
    }
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
        --end;
    }
    std::string out(text.substr(0, end));
    out += "...";
    return out;
}

} // namespace

std::string message_template(std::string_view message)
{
    std::string out;
    out.reserve(message.size());
    std::size_t placeholder_end = std::string::npos;
    QuoteFinder quotes(message);
    std::size_t i = 0;
    while (i < message.size()) {
        if (is_blank(message[i])) {
            out += message[i];
            ++i;
            continue;
        }
        if (const auto close = quotes.end(i); close != std::string_view::npos) {
            append_placeholder(out, placeholder_end);
            i = close + 1;
            continue;
        }
        // A word runs to the next blank or to a quote that opens inside it (after '=' and the like).
        std::size_t end = i + 1;
        while (end < message.size() && !is_blank(message[end]) && quotes.end(end) == std::string_view::npos) {
            ++end;
        }
        const auto word = message.substr(i, end - i);
        if (is_argument_word(word)) {
            append_placeholder(out, placeholder_end);
        } else {
            out += word;
        }
        i = end;
    }
    return out;
}

bool RepeatFilter::admit(std::chrono::system_clock::time_point time, Level level, std::string_view head,
                         std::string_view message, std::vector<Summary>& closed)
{
    if (level < Level::info) {
        return true;
    }
    const std::uint32_t burst = level == Level::info ? kInfoRepeatBurst : kRepeatBurst;
    std::string key(head);
    key += message_template(message);
    if (key.size() > kRepeatTextLimit) {
        key.resize(kRepeatTextLimit);
    }
    auto it = windows_.find(key);
    if (it != windows_.end() && (time < it->second.start || time - it->second.start >= kRepeatWindow)) {
        close(it, time, closed);
        it = windows_.end();
    }
    if (it == windows_.end()) {
        if (windows_.size() >= kRepeatTracked) {
            auto oldest =
                std::min_element(windows_.begin(), windows_.end(), [](const auto& a, const auto& b) {
                    return a.second.start < b.second.start;
                });
            close(oldest, time, closed);
        }
        windows_.emplace(std::move(key), Window{time, std::string(head), {}, 1, 0});
        return true;
    }
    Window& window = it->second;
    if (window.written < burst) {
        ++window.written;
        return true;
    }
    if (window.suppressed == 0) {
        window.first_suppressed = cut_text(message, kRepeatTextLimit);
    }
    ++window.suppressed;
    return false;
}

void RepeatFilter::expire(std::chrono::system_clock::time_point now, std::vector<Summary>& closed)
{
    for (auto it = windows_.begin(); it != windows_.end();) {
        auto next = std::next(it);
        if (now < it->second.start || now - it->second.start >= kRepeatWindow) {
            close(it, now, closed);
        }
        it = next;
    }
}

void RepeatFilter::close_all(std::chrono::system_clock::time_point now, std::vector<Summary>& closed)
{
    while (!windows_.empty()) {
        close(windows_.begin(), now, closed);
    }
}

void RepeatFilter::close(Windows::iterator it, std::chrono::system_clock::time_point now,
                         std::vector<Summary>& closed)
{
    Window& window = it->second;
    if (window.suppressed > 0) {
        // Every line the window counted came within its length; a clock that went back gives 1 s.
        auto span = std::chrono::seconds(1);
        if (now > window.start) {
            span = std::clamp(std::chrono::ceil<std::chrono::seconds>(now - window.start),
                              std::chrono::seconds(1), std::chrono::seconds(kRepeatWindow));
        }
        closed.push_back(
            {std::move(window.head), std::move(window.first_suppressed), window.suppressed, span});
    }
    windows_.erase(it);
}

std::string format_repeat_summary(std::chrono::system_clock::time_point time,
                                  const RepeatFilter::Summary& summary)
{
    return fmt::format("{} {}suppressed {} similar lines in the last {} s: {}\n", format_rfc3339_micros(time),
                       summary.head, summary.suppressed, summary.span.count(), summary.first_suppressed);
}

} // namespace qm::log
