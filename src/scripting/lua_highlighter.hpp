// Coloured Lua for the script editor: a Lua 5.4 tokenizer, the markup with font-colour tags that the
// highlighter builds from its tokens, and that markup turned into Qt rich text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace qm::scripting {

enum class LuaTokenKind
{
    EndOfInput,
    Identifier,
    Number,
    String,      // quoted, `quote` is '"' or '\''
    LongString,  // [==[ ... ]==], `level` is the number of '='
    Comment,     // -- to the end of the line
    LongComment, // --[==[ ... ]==]
    Shebang,     // a first line starting with '#'
    Symbol,      // a keyword or an operator
    Whitespace,
};

// `text` points into the tokenized source: the content without delimiters for strings and comments,
// the source text otherwise. `closed` is false for a string or comment that the input ends inside (or,
// for a quoted string, the line).
struct LuaToken
{
    LuaTokenKind kind = LuaTokenKind::EndOfInput;
    std::string_view text;
    int level = 0;
    char quote = '"';
    bool closed = true;
};

enum class LuaTokenizeOutcome
{
    Ok,
    // Every character is in a token, but some token is malformed (a bad escape or number, an
    // unfinished string or comment, a bad long-bracket opening).
    OkWithErrors,
    // A character that starts no Lua token: no tokens are given.
    Failed,
};

struct LuaTokens
{
    LuaTokenizeOutcome outcome = LuaTokenizeOutcome::Ok;
    // Ends with the EndOfInput token unless the outcome is Failed.
    std::vector<LuaToken> tokens;
};

// Lua 5.4's lexical rules. Thread-safe: yes.
LuaTokens tokenize_lua(std::string_view source);

// The four colours of the markup.
inline constexpr const char* kCommentColour = "#6a9955";
inline constexpr const char* kNumberColour = "#ff9d00";
inline constexpr const char* kStringColour = "#9dff5b";
inline constexpr const char* kKeywordColour = "#d676ff";

// A backslash before each of the 32 printable ASCII punctuation characters.
std::string escape_markdown_text(std::string_view text);
// Appends the text escaped, each of its lines wrapped on its own in the colour's tag (`colour` null:
// no tag), so a tag never spans a line break.
void push_highlight_token(std::string& markup, std::string_view text, const char* colour);
// Leading tabs (four each) and spaces of every line as no-break spaces; an empty line as one.
std::string preserve_indentation(std::string_view markup);
// The markup of the whole source: coloured tokens, or the whole text escaped when it does not
// tokenize; indentation preserved.
std::string lua_highlight_markup(std::string_view source);

// The markup as Qt rich text: HTML-escaped text, one coloured span per tagged piece, no-break spaces
// kept, a line break per markup line. Markup that is not of that form is an error.
Result<std::string> markup_to_rich_text(std::string_view markup);
// The text unchanged as one uncoloured paragraph of rich text.
std::string plain_rich_text(std::string_view text);

// What the highlighter sees of the script editor window. UI thread only.
class LuaHighlightView
{
  public:
    virtual ~LuaHighlightView() = default;
    virtual void set_highlighted_source(std::string rich_text) = 0;
    virtual std::string highlighted_source() const = 0;
};

// The window's highlight callback: the text coloured, set on the window if it still exists. UI thread.
void highlight_lua_source(const std::weak_ptr<LuaHighlightView>& window, std::string_view text);

} // namespace qm::scripting
