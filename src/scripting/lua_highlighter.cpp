// The Lua tokenizer, the highlight markup and its conversion to Qt rich text.
#include "scripting/lua_highlighter.hpp"

#include <algorithm>
#include <array>

namespace qm::scripting {

namespace {

// Turns Lua source into coloured rich text in two stages. The Tokenizer splits the source into
// tokens, and lua_highlight_markup writes them back as markup in which punctuation is
// backslash-escaped and colours are font tags. markup_to_rich_text then checks that markup line by
// line and rewrites it as HTML. highlight_lua_source runs the whole chain and falls back to
// plain_rich_text when the markup is refused. Tokens are views into the source, so the source must
// outlive them. Lua errors only set a flag and keep the colours; a character that starts no token
// drops them for the whole text.
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

bool is_alpha(char c)
{
    // Plain ASCII ranges, so the locale has no say. A byte of a UTF-8 letter is not a letter here.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
bool is_hex_digit(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_newline(char c)
{
    return c == '\n' || c == '\r';
}
bool is_ascii_punctuation(char c)
{
    // The ranges are ! to /, : to @, [ to ` and { to ~. escape_markdown_text and
    // convert_markup_line both rely on this test: if they disagreed, escapes written by one would
    // be refused by the other.
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

// The tokenizer turns these words into Symbol tokens, the same kind as operators, so
// lua_highlight_markup looks them up again to colour them.
constexpr std::array<std::string_view, 22> kReservedWords = {
    "and", "break", "do",  "else", "elseif", "end",    "false",  "for",  "function", "goto",  "if",
    "in",  "local", "nil", "not",  "or",     "repeat", "return", "then", "true",     "until", "while"};

bool is_reserved(std::string_view word)
{
    return std::find(kReservedWords.begin(), kReservedWords.end(), word) != kReservedWords.end();
}

// A numeral as Lua 5.4 reads it: decimal with optional fraction and exponent, or hexadecimal with
// optional fraction and binary exponent.
bool is_valid_numeral(std::string_view n)
{
    std::size_t i = 0;
    const bool hex = n.size() >= 2 && n[0] == '0' && (n[1] == 'x' || n[1] == 'X');
    // Only the mantissa takes hexadecimal digits; the exponent below is decimal in both forms.
    const auto digit = hex ? is_hex_digit : is_digit;
    if (hex) {
        i = 2;
    }
    std::size_t digits = 0;
    while (i < n.size() && digit(n[i])) {
        ++i;
        ++digits;
    }
    if (i < n.size() && n[i] == '.') {
        ++i;
        while (i < n.size() && digit(n[i])) {
            ++i;
            ++digits;
        }
    }
    // Digits are counted on both sides of the point together, so "5." and ".5" pass while "." and
    // "0x" fail.
    if (digits == 0) {
        return false;
    }
    if (i < n.size() && (hex ? (n[i] == 'p' || n[i] == 'P') : (n[i] == 'e' || n[i] == 'E'))) {
        ++i;
        if (i < n.size() && (n[i] == '+' || n[i] == '-')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < n.size() && is_digit(n[i])) {
            ++i;
        }
        // An exponent mark needs at least one digit after its optional sign: "3e" and "3e+" fail.
        if (i == start) {
            return false;
        }
    }
    // Leftover characters make the numeral invalid: "1.2.3" stops at its second point with i at 3
    // of 5.
    return i == n.size();
}

// Scans once from front to back. i_ is the next unread byte, and each reader leaves it just after
// what it consumed.
class Tokenizer
{
  public:
    explicit Tokenizer(std::string_view source) : s_(source) {}

    LuaTokens run()
    {
        LuaTokens result;
        // Only a '#' at the very first byte starts a shebang; elsewhere it is the length operator.
        // The newline stays unread and becomes whitespace.
        if (!s_.empty() && s_[0] == '#') {
            const std::size_t end = line_end(0);
            push(result, LuaTokenKind::Shebang, s_.substr(0, end));
            i_ = end;
        }
        while (i_ < s_.size()) {
            if (!next(result)) {
                // The tokens collected so far are dropped, so a Failed result has none, not even
                // EndOfInput.
                return {LuaTokenizeOutcome::Failed, {}};
            }
        }
        push(result, LuaTokenKind::EndOfInput, {});
        result.outcome = errors_ ? LuaTokenizeOutcome::OkWithErrors : LuaTokenizeOutcome::Ok;
        return result;
    }

  private:
    // Both values are negative, so "level >= 0" picks out a real long bracket; level 0 is "[[".
    static constexpr int kNotLong = -1; // a lone '['
    static constexpr int kBadLong = -2; // '[' and '=' signs without the second '['

    std::size_t line_end(std::size_t from) const
    {
        // Stops on the newline without consuming it, or at the end of the source when there is
        // none.
        while (from < s_.size() && !is_newline(s_[from])) {
            ++from;
        }
        return from;
    }

    static void push(LuaTokens& result, LuaTokenKind kind, std::string_view text, int level = 0,
                     char quote = '"', bool closed = true)
    {
        result.tokens.push_back({kind, text, level, quote, closed});
    }

    // At a '[': the level of the long bracket it opens.
    int long_open(std::size_t at) const
    {
        // For "[==[" at 0, j stops at 3 and the level is 3 - 0 - 1 = 2. "[x" gives kNotLong and
        // "[=x" gives kBadLong.
        std::size_t j = at + 1;
        while (j < s_.size() && s_[j] == '=') {
            ++j;
        }
        if (j < s_.size() && s_[j] == '[') {
            return static_cast<int>(j - at - 1);
        }
        return j == at + 1 ? kNotLong : kBadLong;
    }

    // Reads a long bracket's content from the opening at i_ (level known); leaves i_ after the close.
    void long_bracket(LuaTokens& result, LuaTokenKind kind, int level)
    {
        // Skips both brackets and the signs between them: 2 + 2 = 4 bytes for "[==[". A newline
        // right after the opening stays in the text, since the markup has to show it.
        const std::size_t content = i_ + static_cast<std::size_t>(level) + 2;
        const std::string close = "]" + std::string(static_cast<std::size_t>(level), '=') + "]";
        const std::size_t end = s_.find(close, content);
        if (end == std::string_view::npos) {
            // Without a close, the rest of the source becomes this token. closed = false keeps
            // lua_highlight_markup from adding a bracket the source does not have.
            errors_ = true;
            push(result, kind, s_.substr(content), level, '"', false);
            i_ = s_.size();
            return;
        }
        push(result, kind, s_.substr(content, end - content), level);
        i_ = end + close.size();
    }

    // Skips one escape sequence at i_ (the backslash); false when it is malformed.
    bool escape()
    {
        ++i_;
        if (i_ >= s_.size()) {
            return false;
        }
        const char c = s_[i_];
        if (std::string_view("abfnrtv\\\"'").find(c) != std::string_view::npos) {
            ++i_;
            return true;
        }
        if (is_newline(c)) {
            ++i_;
            // "\r\n" or "\n\r" counts as one line break. In "\n\n" the second newline is left, and
            // quoted_string ends the string there.
            if (i_ < s_.size() && is_newline(s_[i_]) && s_[i_] != c) {
                ++i_;
            }
            return true;
        }
        // \z swallows all whitespace that follows, newlines included, so such a string may go on
        // over several lines.
        if (c == 'z') {
            ++i_;
            while (i_ < s_.size() && is_space(s_[i_])) {
                ++i_;
            }
            return true;
        }
        if (c == 'x') {
            ++i_;
            // Exactly two digits are needed. On failure i_ stays on the offending character, so a
            // closing quote there still ends the string.
            for (int k = 0; k < 2; ++k, ++i_) {
                if (i_ >= s_.size() || !is_hex_digit(s_[i_])) {
                    return false;
                }
            }
            return true;
        }
        if (is_digit(c)) {
            int value = 0;
            // Takes at most three digits: "\2555" is the byte 255 followed by a plain 5, while
            // "\256" is malformed.
            for (int k = 0; k < 3 && i_ < s_.size() && is_digit(s_[i_]); ++k, ++i_) {
                value = value * 10 + (s_[i_] - '0');
            }
            return value <= 255;
        }
        if (c == 'u') {
            ++i_;
            if (i_ >= s_.size() || s_[i_] != '{') {
                return false;
            }
            ++i_;
            unsigned long value = 0;
            std::size_t digits = 0;
            for (; i_ < s_.size() && is_hex_digit(s_[i_]); ++i_, ++digits) {
                const char h = s_[i_];
                value =
                    value * 16 + static_cast<unsigned long>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
                if (value > 0x7FFFFFFFUL) {
                    return false;
                }
            }
            if (digits == 0 || i_ >= s_.size() || s_[i_] != '}') {
                return false;
            }
            ++i_;
            return true;
        }
        // An unknown escape letter is stepped over, so the string goes on after it.
        ++i_;
        return false;
    }

    // Starts on the opening quote. The token's text leaves out the quotes and keeps escapes as
    // written; the quote character is stored so that the markup can put it back.
    void quoted_string(LuaTokens& result)
    {
        const char quote = s_[i_];
        const std::size_t content = ++i_;
        while (true) {
            // A bare newline ends the string unclosed and stays unread, so a forgotten quote
            // spoils the colours of its own line only.
            if (i_ >= s_.size() || is_newline(s_[i_])) {
                errors_ = true;
                push(result, LuaTokenKind::String, s_.substr(content, i_ - content), 0, quote, false);
                return;
            }
            if (s_[i_] == quote) {
                push(result, LuaTokenKind::String, s_.substr(content, i_ - content), 0, quote);
                ++i_;
                return;
            }
            if (s_[i_] == '\\') {
                if (!escape()) {
                    // A bad escape only sets the flag; the string stays one token.
                    errors_ = true;
                }
                i_ = std::min(i_, s_.size());
                continue;
            }
            ++i_;
        }
    }

    // Reads greedily first and validates afterwards, so "3..2" is one malformed numeral and not a
    // concatenation.
    void number(LuaTokens& result)
    {
        const std::size_t start = i_;
        std::string_view exponent = "Ee";
        if (s_[i_] == '0' && i_ + 1 < s_.size() && (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X')) {
            exponent = "Pp";
            i_ += 2;
        }
        while (i_ < s_.size()) {
            // Tested before the digits because 'e' is also a hexadecimal digit. "1e+5" is thus one
            // numeral, while in "0xe+1" the mark is 'p', so the 'e' is a digit and the '+' ends
            // the numeral.
            if (exponent.find(s_[i_]) != std::string_view::npos) {
                ++i_;
                if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) {
                    ++i_;
                }
            } else if (is_hex_digit(s_[i_]) || s_[i_] == '.') {
                ++i_;
            } else {
                break;
            }
        }
        if (i_ < s_.size() && is_alpha(s_[i_])) {
            ++i_; // as Lua does: a letter glued to a numeral makes it malformed
        }
        const std::string_view text = s_.substr(start, i_ - start);
        if (!is_valid_numeral(text)) {
            errors_ = true;
        }
        push(result, LuaTokenKind::Number, text);
    }

    // Reads one token at i_. Returning true means i_ has moved forward, which is what ends the
    // loop in run(). The order of the tests matters: numbers, comments and long brackets must be
    // tried before the symbols '.', '-' and '['.
    bool next(LuaTokens& result)
    {
        const char c = s_[i_];
        // At the last byte this is '\0', which is neither a digit nor a '-', so the two-character
        // tests fail there.
        const char after = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
        if (is_space(c)) {
            const std::size_t start = i_;
            while (i_ < s_.size() && is_space(s_[i_])) {
                ++i_;
            }
            push(result, LuaTokenKind::Whitespace, s_.substr(start, i_ - start));
            return true;
        }
        if (is_alpha(c)) {
            const std::size_t start = i_;
            while (i_ < s_.size() && (is_alpha(s_[i_]) || is_digit(s_[i_]))) {
                ++i_;
            }
            const std::string_view word = s_.substr(start, i_ - start);
            push(result, is_reserved(word) ? LuaTokenKind::Symbol : LuaTokenKind::Identifier, word);
            return true;
        }
        if (is_digit(c) || (c == '.' && is_digit(after))) {
            number(result);
            return true;
        }
        if (c == '"' || c == '\'') {
            quoted_string(result);
            return true;
        }
        if (c == '-' && after == '-') {
            // Moves past the dashes first, because long_bracket expects i_ on the '['. "--[x" and
            // "--[=x" open no long bracket and are line comments, without an error.
            i_ += 2;
            if (i_ < s_.size() && s_[i_] == '[') {
                if (const int level = long_open(i_); level >= 0) {
                    long_bracket(result, LuaTokenKind::LongComment, level);
                    return true;
                }
            }
            const std::size_t end = line_end(i_);
            push(result, LuaTokenKind::Comment, s_.substr(i_, end - i_));
            i_ = end;
            return true;
        }
        if (c == '[') {
            const int level = long_open(i_);
            if (level >= 0) {
                long_bracket(result, LuaTokenKind::LongString, level);
                return true;
            }
            // "[=" without a second '[' is an error in Lua, but scanning goes on: the '[' becomes
            // an ordinary symbol below.
            if (level == kBadLong) {
                errors_ = true;
            }
        }
        // "..." must stand before "..", or three dots would be split into ".." and ".". Near the
        // end of the source substr returns fewer characters and simply does not match.
        static constexpr std::array<std::string_view, 10> kLongSymbols = {"...", "..", "==", ">=", ">>",
                                                                          "<=",  "<<", "//", "~=", "::"};
        for (const std::string_view symbol : kLongSymbols) {
            if (s_.substr(i_, symbol.size()) == symbol) {
                push(result, LuaTokenKind::Symbol, s_.substr(i_, symbol.size()));
                i_ += symbol.size();
                return true;
            }
        }
        if (std::string_view("+-*/%^#&~|<>=(){}[];:,.").find(c) != std::string_view::npos) {
            push(result, LuaTokenKind::Symbol, s_.substr(i_, 1));
            ++i_;
            return true;
        }
        // Reached by characters such as '@', '$', '!' or a non-ASCII byte outside strings and
        // comments.
        return false;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    // Once set it stays set; it only changes the outcome from Ok to OkWithErrors.
    bool errors_ = false;
};

void append_html_escaped(std::string& out, char c)
{
    switch (c) {
    case '&':
        out += "&amp;";
        break;
    case '<':
        out += "&lt;";
        break;
    case '>':
        out += "&gt;";
        break;
    case '"':
        out += "&quot;";
        break;
    default:
        // Other bytes pass unchanged, so a UTF-8 sequence comes through whole although it is
        // handled byte by byte.
        out += c;
    }
}

// pre-wrap keeps runs of spaces, which HTML would otherwise collapse; plain_rich_text has nothing
// else to keep its indentation.
constexpr std::string_view kParagraphOpen = "<p style=\"margin:0; white-space:pre-wrap\">";
constexpr std::string_view kParagraphClose = "</p>";
constexpr std::string_view kLineBreak = "<br />";

// Appends one markup line as rich text; false when it is not well-formed.
bool convert_markup_line(std::string& out, std::string_view line)
{
    // These must match byte for byte what push_highlight_token writes.
    static constexpr std::string_view kOpen = "<font color=\"";
    static constexpr std::string_view kOpenEnd = "\">";
    static constexpr std::string_view kClose = "</font>";
    // Starts afresh with each line: a font tag must close on the line that opens it and may not
    // contain another.
    bool in_font = false;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // Escapes are handled before tags, so source text like "<font", written as "\<font", is
        // never taken for a tag.
        if (c == '\\') {
            if (i + 1 >= line.size() || !is_ascii_punctuation(line[i + 1])) {
                return false;
            }
            append_html_escaped(out, line[i + 1]);
            i += 2;
        } else if (line.substr(i, kOpen.size()) == kOpen) {
            const std::size_t colour = i + kOpen.size();
            const std::size_t end = line.find(kOpenEnd, colour);
            // The colour must be '#' and six hexadecimal digits, seven characters such as
            // "#12ab9F". The npos test comes before the subtraction that uses end.
            if (in_font || end == std::string_view::npos || end - colour != 7 || line[colour] != '#' ||
                !std::all_of(line.begin() + static_cast<std::ptrdiff_t>(colour) + 1,
                             line.begin() + static_cast<std::ptrdiff_t>(end), is_hex_digit)) {
                return false;
            }
            out += "<span style=\"color:";
            out += line.substr(colour, end - colour);
            out += "\">";
            in_font = true;
            i = end + kOpenEnd.size();
        } else if (line.substr(i, kClose.size()) == kClose) {
            if (!in_font) {
                return false;
            }
            out += "</span>";
            in_font = false;
            i += kClose.size();
        } else if (c == '<') {
            // A '<' from the source arrives escaped, so a bare one here is an unknown tag and the
            // line is refused.
            return false;
        } else {
            append_html_escaped(out, c);
            ++i;
        }
    }
    return !in_font;
}

// Calls `line` for each piece between "\n"s (n newlines: n + 1 pieces).
template <typename F> void for_each_line(std::string_view text, F&& line)
{
    std::size_t start = 0;
    while (true) {
        // Empty text still gives one empty piece, and "a\n" gives "a" and "".
        const std::size_t end = text.find('\n', start);
        line(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
             start == 0);
        if (end == std::string_view::npos) {
            return;
        }
        start = end + 1;
    }
}

} // namespace

// The returned tokens point into `source`; keep its storage alive and unchanged while they are
// used.
LuaTokens tokenize_lua(std::string_view source)
{
    return Tokenizer(source).run();
}

std::string escape_markdown_text(std::string_view text)
{
    std::string out;
    // Twice the size is the worst case, when each byte needs a backslash: "a_b" becomes "a\_b".
    out.reserve(text.size() * 2);
    for (const char c : text) {
        if (is_ascii_punctuation(c)) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

void push_highlight_token(std::string& markup, std::string_view text, const char* colour)
{
    // A token may span lines, but a font tag may not, so each line gets its own pair of tags. An
    // empty line gets only its newline.
    for_each_line(text, [&](std::string_view piece, bool first) {
        if (!first) {
            markup += '\n';
        }
        if (piece.empty()) {
            return;
        }
        if (colour != nullptr) {
            markup += "<font color=\"";
            markup += colour;
            markup += "\">";
            markup += escape_markdown_text(piece);
            markup += "</font>";
        } else {
            markup += escape_markdown_text(piece);
        }
    });
}

std::string preserve_indentation(std::string_view markup)
{
    std::string out;
    out.reserve(markup.size() + markup.size() / 4);
    for_each_line(markup, [&](std::string_view line, bool first) {
        if (!first) {
            out += '\n';
        }
        // The no-break space keeps the line from being empty.
        if (line.empty()) {
            out += kNoBreakSpace;
            return;
        }
        std::size_t i = 0;
        // Replaces only whitespace at the very start of a markup line. A tab is four spaces
        // wherever it stands, so a space and a tab give five. Later lines of a long comment start
        // with a font tag, so their indentation is left to pre-wrap.
        for (; i < line.size() && (line[i] == ' ' || line[i] == '\t'); ++i) {
            for (int n = line[i] == '\t' ? 4 : 1; n > 0; --n) {
                out += kNoBreakSpace;
            }
        }
        out += line.substr(i);
    });
    return out;
}

std::string lua_highlight_markup(std::string_view source)
{
    const LuaTokens tokens = tokenize_lua(source);
    if (tokens.outcome == LuaTokenizeOutcome::Failed) {
        // Without tokens the source is still shown whole, escaped but uncoloured.
        return preserve_indentation(escape_markdown_text(source));
    }
    std::string markup;
    markup.reserve(source.size() * 2);
    std::string text;
    for (const LuaToken& token : tokens.tokens) {
        const std::string equals(static_cast<std::size_t>(token.level), '=');
        switch (token.kind) {
        case LuaTokenKind::EndOfInput:
            break;
        case LuaTokenKind::Identifier:
        case LuaTokenKind::Shebang:
        case LuaTokenKind::Whitespace:
            push_highlight_token(markup, token.text, nullptr);
            break;
        case LuaTokenKind::Number:
            push_highlight_token(markup, token.text, kNumberColour);
            break;
        case LuaTokenKind::String:
            // The token holds only the content, so the delimiters are put back here; the markup
            // must show the source text exactly, so an unclosed string gets no end quote.
            text.assign(1, token.quote).append(token.text);
            if (token.closed) {
                text += token.quote;
            }
            push_highlight_token(markup, text, kStringColour);
            break;
        case LuaTokenKind::LongString:
        case LuaTokenKind::LongComment:
            // A closed long comment of level 1 holding "x" is rebuilt as "--[" + "=" + "[" + "x" +
            // "]" + "=" + "]".
            text = token.kind == LuaTokenKind::LongComment ? "--[" : "[";
            text.append(equals).append("[").append(token.text);
            if (token.closed) {
                text.append("]").append(equals).append("]");
            }
            push_highlight_token(markup, text,
                                 token.kind == LuaTokenKind::LongComment ? kCommentColour : kStringColour);
            break;
        case LuaTokenKind::Comment:
            text.assign("--").append(token.text);
            push_highlight_token(markup, text, kCommentColour);
            break;
        case LuaTokenKind::Symbol:
            // Operators share the Symbol kind but are not reserved words, so they stay uncoloured;
            // goto is reserved and left uncoloured too.
            push_highlight_token(markup, token.text,
                                 is_reserved(token.text) && token.text != "goto" ? kKeywordColour : nullptr);
            break;
        }
    }
    return preserve_indentation(markup);
}

Result<std::string> markup_to_rich_text(std::string_view markup)
{
    std::string out(kParagraphOpen);
    out.reserve(markup.size() * 2);
    bool ok = true;
    for_each_line(markup, [&](std::string_view line, bool first) {
        if (!first) {
            out += kLineBreak;
        }
        // After the first malformed line nothing more is converted; what was built is discarded
        // below.
        ok = ok && convert_markup_line(out, line);
    });
    if (!ok) {
        return make_error("the highlight markup is malformed");
    }
    out += kParagraphClose;
    return out;
}

// Reads no markup, so unlike markup_to_rich_text it cannot refuse its input.
std::string plain_rich_text(std::string_view text)
{
    std::string out(kParagraphOpen);
    out.reserve(text.size() * 2);
    for (const char c : text) {
        if (c == '\n') {
            out += kLineBreak;
        } else {
            append_html_escaped(out, c);
        }
    }
    out += kParagraphClose;
    return out;
}

void highlight_lua_source(const std::weak_ptr<LuaHighlightView>& window, std::string_view text)
{
    auto rich = markup_to_rich_text(lua_highlight_markup(text));
    std::string styled = rich ? std::move(rich).value() : plain_rich_text(text);
    // The text is built before the lock, so the view is kept alive only for the call. If it is
    // already gone, the result is dropped.
    if (const auto view = window.lock()) {
        view->set_highlighted_source(std::move(styled));
    }
}

} // namespace qm::scripting
