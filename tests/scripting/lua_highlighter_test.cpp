// The Lua highlighter: the tokenizer's reading of Lua 5.4, the markup it builds, and the rich text of
// that markup as a QTextDocument reads it back.
#include "scripting/lua_highlighter.hpp"

#include "support/gui_app.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <utility>
#include <vector>

namespace {

namespace s = qm::scripting;
using Kind = s::LuaTokenKind;

// The two UTF-8 bytes of U+00A0. The markup is expected to hold this character for each column of
// a line's indentation and as the whole content of an empty line.
const std::string kNbsp = "\xC2\xA0";

// Joins n copies by bytes, so a two-byte kNbsp stays whole; zero or a negative n gives an empty
// string.
std::string repeat(const std::string& text, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += text;
    }
    return out;
}

// Builds the expected tag around text exactly as given. Callers must pass text whose punctuation
// is already escaped, or the expectation would differ from the markup.
std::string font(const char* colour, const std::string& text)
{
    return std::string("<font color=\"") + colour + "\">" + text + "</font>";
}

// Reduces a token list to what the table below spells out. Whitespace and the end marker are
// dropped here, so a test that cares about them has to look at the raw list.
std::vector<std::pair<Kind, std::string>> significant_tokens(const s::LuaTokens& tokens)
{
    std::vector<std::pair<Kind, std::string>> out;
    for (const auto& token : tokens.tokens) {
        if (token.kind != Kind::Whitespace && token.kind != Kind::EndOfInput) {
            out.emplace_back(token.kind, std::string(token.text));
        }
    }
    return out;
}

TEST(LuaTokenizer, ReadsLua54Lexically)
{
    // One source with the outcome and the tokens it must give. The token texts leave out quotes,
    // long brackets and comment dashes but keep escapes as written, so \65 stays three characters.
    struct Case
    {
        std::string source;
        s::LuaTokenizeOutcome outcome;
        std::vector<std::pair<Kind, std::string>> tokens;
    };
    using O = s::LuaTokenizeOutcome;
    // The first case opens with level 2, so neither ]] nor ]=] closes it, only ]==]. In --[==x the
    // second bracket is missing, which makes it a short comment ending at the newline. Operators
    // take the longest match: a...b gives one three-dot symbol. Reserved words such as return come
    // out as Symbol; telling them apart is left to the markup.
    const std::vector<Case> cases = {
        {"x = [==[a]]b]=]c]==] y",
         O::Ok,
         {{Kind::Identifier, "x"},
          {Kind::Symbol, "="},
          {Kind::LongString, "a]]b]=]c"},
          {Kind::Identifier, "y"}}},
        {"--[=[ one\ntwo ]=] z", O::Ok, {{Kind::LongComment, " one\ntwo "}, {Kind::Identifier, "z"}}},
        {"--[==x\n1", O::Ok, {{Kind::Comment, "[==x"}, {Kind::Number, "1"}}},
        {R"(s = "a\"b" .. 'c\'d' .. "\65\x41\u{41}\z
              e")",
         O::Ok,
         {{Kind::Identifier, "s"},
          {Kind::Symbol, "="},
          {Kind::String, R"(a\"b)"},
          {Kind::Symbol, ".."},
          {Kind::String, R"(c\'d)"},
          {Kind::Symbol, ".."},
          {Kind::String, "\\65\\x41\\u{41}\\z\n              e"}}},
        {"\"line\\\ncontinued\"", O::Ok, {{Kind::String, "line\\\ncontinued"}}},
        {"0x1F 0xA.8p-1 1e10 1.5E-3 3. .5 0xfp+2",
         O::Ok,
         {{Kind::Number, "0x1F"},
          {Kind::Number, "0xA.8p-1"},
          {Kind::Number, "1e10"},
          {Kind::Number, "1.5E-3"},
          {Kind::Number, "3."},
          {Kind::Number, ".5"},
          {Kind::Number, "0xfp+2"}}},
        {"a...b..c.d",
         O::Ok,
         {{Kind::Identifier, "a"},
          {Kind::Symbol, "..."},
          {Kind::Identifier, "b"},
          {Kind::Symbol, ".."},
          {Kind::Identifier, "c"},
          {Kind::Symbol, "."},
          {Kind::Identifier, "d"}}},
        {"a//b<<c>=d~=e::f::",
         O::Ok,
         {{Kind::Identifier, "a"},
          {Kind::Symbol, "//"},
          {Kind::Identifier, "b"},
          {Kind::Symbol, "<<"},
          {Kind::Identifier, "c"},
          {Kind::Symbol, ">="},
          {Kind::Identifier, "d"},
          {Kind::Symbol, "~="},
          {Kind::Identifier, "e"},
          {Kind::Symbol, "::"},
          {Kind::Identifier, "f"},
          {Kind::Symbol, "::"}}},
        {"#!/usr/bin/lua5.4\nreturn 1",
         O::Ok,
         {{Kind::Shebang, "#!/usr/bin/lua5.4"}, {Kind::Symbol, "return"}, {Kind::Number, "1"}}},
        {"x = #t",
         O::Ok,
         {{Kind::Identifier, "x"}, {Kind::Symbol, "="}, {Kind::Symbol, "#"}, {Kind::Identifier, "t"}}},
        // Malformed but still tokens: a bad escape, numbers, an unfinished string and long comment.
        {R"("\q")", O::OkWithErrors, {{Kind::String, R"(\q)"}}},
        {R"("\300")", O::OkWithErrors, {{Kind::String, R"(\300)"}}},
        {"3x 0x 1e", O::OkWithErrors, {{Kind::Number, "3x"}, {Kind::Number, "0x"}, {Kind::Number, "1e"}}},
        {"'open\nx", O::OkWithErrors, {{Kind::String, "open"}, {Kind::Identifier, "x"}}},
        {"--[[ never closed\nx", O::OkWithErrors, {{Kind::LongComment, " never closed\nx"}}},
        {"[=x", O::OkWithErrors, {{Kind::Symbol, "["}, {Kind::Symbol, "="}, {Kind::Identifier, "x"}}},
        // Characters that start no token.
        {"x = $y", O::Failed, {}},
        {"a ! b", O::Failed, {}},
        {"caf\xC3\xA9 = 1", O::Failed, {}},
    };
    // The tables are compared with EXPECT, so one wrong case does not hide the others.
    for (const auto& c : cases) {
        const auto tokens = s::tokenize_lua(c.source);
        EXPECT_EQ(tokens.outcome, c.outcome) << c.source;
        // For a Failed case the expected list is empty: in x = $y even the x and the = before the
        // bad character must not be handed out.
        EXPECT_EQ(significant_tokens(tokens), c.tokens) << c.source;
        // The end marker was filtered out of the comparison above, so its place as last token is
        // checked here. The ASSERT comes first because back() on an empty vector is undefined.
        if (c.outcome != O::Failed) {
            ASSERT_FALSE(tokens.tokens.empty());
            EXPECT_EQ(tokens.tokens.back().kind, Kind::EndOfInput);
        }
    }
    // The level is the number of equals signs between the brackets. The raw list still holds the
    // whitespace tokens, so the three bracketed tokens sit at 0, 2 and 4.
    const auto levels = s::tokenize_lua("[==[a]==] [[b]] --[=[c]=]");
    EXPECT_EQ(levels.tokens[0].level, 2);
    EXPECT_EQ(levels.tokens[2].level, 0);
    EXPECT_EQ(levels.tokens[4].level, 1);
    // Since a string token's text has no quotes, the quote character has to be kept beside it for
    // the markup to write the same one back.
    EXPECT_EQ(s::tokenize_lua("'x'").tokens[0].quote, '\'');
}

TEST(LuaHighlightMarkup, ColoursCommentsNumbersStringsAndKeywords)
{
    // Leading whitespace becomes no-break spaces with a tab counted as four, so a tab and two
    // spaces give six. Spaces further along the line stay ordinary ones. Names, operators and goto
    // carry no font tag, though their punctuation is escaped, and a string's colour covers its
    // quotes or long brackets too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"local x = 10 -- set", R"(<font color="#d676ff">local</font> x \= <font color="#ff9d00">10</font> )"
                                R"(<font color="#6a9955">\-\- set</font>)"},
        {R"(print("a*b"))", R"(print\(<font color="#9dff5b">\"a\*b\"</font>\))"},
        {"", kNbsp},
        {"\t  x = 1", repeat(kNbsp, 6) + "x \\= " + font(s::kNumberColour, "1")},
        {"a()\n\nb()", "a\\(\\)\n" + kNbsp + "\nb\\(\\)"},
        {"goto continue\n::continue::", "goto continue\n\\:\\:continue\\:\\:"},
        {"if a then elseif b then end repeat until c",
         font(s::kKeywordColour, "if") + " a " + font(s::kKeywordColour, "then") + " " +
             font(s::kKeywordColour, "elseif") + " b " + font(s::kKeywordColour, "then") + " " +
             font(s::kKeywordColour, "end") + " " + font(s::kKeywordColour, "repeat") + " " +
             font(s::kKeywordColour, "until") + " c"},
        {"s = [=[x]=] t = 'y'", "s \\= " + font(s::kStringColour, "\\[\\=\\[x\\]\\=\\]") +
                                    " t \\= " + font(s::kStringColour, "\\'y\\'")},
        {"#!/usr/bin/lua", "\\#\\!\\/usr\\/bin\\/lua"},
        // An unfinished string is written as far as it goes, without a closing quote of its own.
        {"x = 'abc", "x \\= " + font(s::kStringColour, "\\'abc")},
        // Text that does not tokenize is escaped and left uncoloured.
        {"if $ then\n  x = 1", "if \\$ then\n" + repeat(kNbsp, 2) + "x \\= 1"},
    };
    for (const auto& [source, markup] : cases) {
        EXPECT_EQ(s::lua_highlight_markup(source), markup) << source;
    }
}

TEST(LuaHighlightMarkup, AMultiLineCommentIsTaggedLineByLine)
{
    // Each line gets a complete font tag with the newline between tags, because the rich text
    // conversion refuses a newline inside one. The indentation of the second line lies inside the
    // comment and stays ordinary spaces.
    const std::string markup = s::lua_highlight_markup("--[[ first\n    second\nthird ]]\nx = 1");
    EXPECT_EQ(markup, font(s::kCommentColour, "\\-\\-\\[\\[ first") + "\n" +
                          font(s::kCommentColour, "    second") + "\n" +
                          font(s::kCommentColour, "third \\]\\]") + "\nx \\= " + font(s::kNumberColour, "1"));
}

TEST(LuaHighlightMarkup, EscapesExactlyTheAsciiPunctuation)
{
    std::string all;
    std::string expected;
    for (int c = 32; c < 127; ++c) {
        all += static_cast<char>(c);
        // The four ranges are the ASCII punctuation around the digits and the two letter ranges;
        // the space, digits and letters between them must pass unescaped.
        const bool punctuation =
            (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
        if (punctuation) {
            expected += '\\';
        }
        expected += static_cast<char>(c);
    }
    // A two-byte character and a tab lie outside those ranges and must come through untouched,
    // which also shows that no byte of a UTF-8 sequence is escaped.
    all += "\xC3\xA9\t";
    expected += "\xC3\xA9\t";
    EXPECT_EQ(s::escape_markdown_text(all), expected);
    // Each escape adds one backslash, so the growth counts the escaped characters: 15 + 7 + 6 + 4
    // = 32.
    EXPECT_EQ(s::escape_markdown_text(all).size() - all.size(), 32U);
}

TEST(LuaRichText, MalformedMarkupIsAConversionError)
{
    // In order: a colour that is not hexadecimal, a tag never closed, a close without an opening,
    // another tag, a backslash before a letter, a backslash at the end, a newline inside a tag,
    // nested tags, and a colour of four digits.
    for (const std::string markup :
         {"<font color=\"#zzzzzz\">a</font>", "<font color=\"#6a9955\">a", "a</font>", "<b>a</b>", "\\a",
          "a\\", "<font color=\"#6a9955\">a\n</font>",
          "<font color=\"#6a9955\"><font color=\"#6a9955\">a</font></font>",
          "<font color=\"#6a99\">a</font>"}) {
        EXPECT_FALSE(s::markup_to_rich_text(markup)) << markup;
    }
    // Guards against a converter that refuses everything, which would pass the loop above.
    EXPECT_TRUE(s::markup_to_rich_text(s::lua_highlight_markup("x = 1")));
}

// A stretch of text with its colour in the lower-case #rrggbb form that QColor::name() gives. The
// defaulted comparison lets whole vectors be compared at once.
struct ColouredRun
{
    QString text;
    QString colour; // empty: no colour of its own
    bool operator==(const ColouredRun&) const = default;
};

// Walks the blocks and the fragments inside them in document order. A fragment is a stretch of one
// character format, so each coloured token shows up as one run.
std::vector<ColouredRun> coloured_runs(QTextDocument& document)
{
    std::vector<ColouredRun> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const auto format = fragment.charFormat();
            // Asks whether the property is set, since foreground() on a format without one returns
            // a default brush whose colour would look like a real one.
            if (format.hasProperty(QTextFormat::ForegroundBrush)) {
                runs.push_back({fragment.text(), format.foreground().color().name()});
            }
        }
    }
    return runs;
}

class LuaRichTextDocument : public ::testing::Test
{
  protected:
    // Runs once before the suite's first test: laying out a QTextDocument needs fonts, which need
    // a GUI application object.
    static void SetUpTestSuite() { qm::test::gui_app(); }
};

TEST_F(LuaRichTextDocument, GivesBackTheSourceWithTheFourColoursOnTheirRuns)
{
    // The source carries <, &, > and quotes, which HTML would read as markup if they were not
    // escaped on the way.
    const std::string source = "-- check\nif a < b & c then\n\treturn \"x>y\", 0x1F\n\nend";
    const auto rich = s::markup_to_rich_text(s::lua_highlight_markup(source));
    ASSERT_TRUE(rich) << rich.error();
    QTextDocument document;
    document.setHtml(QString::fromStdString(*rich));

    // Lines come back as line separators; indentation and the empty line as no-break spaces.
    const QString nbsp(QChar(0x00A0));
    const QString sep(QChar(0x2028));
    // toRawText keeps U+00A0 and U+2028 as they are, while toPlainText would turn them into spaces
    // and newlines and hide the difference. The tab comes back as four no-break spaces, the empty
    // line as one.
    EXPECT_EQ(document.toRawText(), "-- check" + sep + "if a < b & c then" + sep + nbsp + nbsp + nbsp + nbsp +
                                        "return \"x>y\", 0x1F" + sep + nbsp + sep + "end");
    // Uncoloured names, operators and the comma are absent from this list, so a colour leaking
    // onto them would add or lengthen a run.
    const std::vector<ColouredRun> expected = {
        {"-- check", "#6a9955"}, {"if", "#d676ff"},   {"then", "#d676ff"}, {"return", "#d676ff"},
        {"\"x>y\"", "#9dff5b"},  {"0x1F", "#ff9d00"}, {"end", "#d676ff"}};
    EXPECT_EQ(coloured_runs(document), expected);
}

TEST_F(LuaRichTextDocument, SpacesInsideALineAndThePlainFallbackSurvive)
{
    QTextDocument document;
    // HTML normally collapses runs of whitespace; here two spaces and a tab inside a line must
    // come back unchanged and not as no-break spaces.
    document.setHtml(QString::fromStdString(*s::markup_to_rich_text(s::lua_highlight_markup("x  =\t1"))));
    EXPECT_EQ(document.toRawText(), "x  =\t1");

    // setHtml replaces the earlier content, so the document can be reused. The fallback takes
    // source text, not markup, and its indentation comes back as ordinary spaces.
    document.setHtml(QString::fromStdString(s::plain_rich_text("a < b & \"c\"\n  d")));
    EXPECT_EQ(document.toRawText(), "a < b & \"c\"" + QString(QChar(0x2028)) + "  d");
    EXPECT_TRUE(coloured_runs(document).empty());
}

// Stands in for the window: it keeps the last text and counts the calls, so that a second,
// identical set would still be noticed.
class RecordingView final : public s::LuaHighlightView
{
  public:
    void set_highlighted_source(std::string rich_text) override
    {
        text_ = std::move(rich_text);
        ++sets;
    }
    std::string highlighted_source() const override { return text_; }
    int sets = 0;

  private:
    std::string text_;
};

TEST(LuaHighlight, SetsTheWindowsTextWhileTheWindowExists)
{
    // This is the only owner; the highlighter gets just the weak pointer, so resetting it below
    // really destroys the view.
    auto view = std::make_shared<RecordingView>();
    std::weak_ptr<s::LuaHighlightView> weak = view;
    s::highlight_lua_source(weak, "local x = 10 -- set");
    EXPECT_EQ(view->sets, 1);
    EXPECT_EQ(view->highlighted_source(),
              *s::markup_to_rich_text(s::lua_highlight_markup("local x = 10 -- set")));

    view.reset();
    s::highlight_lua_source(weak, "x = 1"); // the window is gone: nothing happens
}

} // namespace
