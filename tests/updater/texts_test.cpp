// Version order and release notes as text: the tables of each, versions around our own, a realistic feed
// description, and a seeded run of random inputs through both (tokens cover their input, the order is
// antisymmetric, valid UTF-8 stays valid).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "logging/build_info.hpp"
#include "logging/environment.hpp"
#include "updater/notes.hpp"
#include "updater/version.hpp"

namespace qm::updater {
namespace {

const char* name_of(VersionOrder order)
{
    switch (order) {
    case VersionOrder::kLess:
        return "Less";
    case VersionOrder::kEqual:
        return "Equal";
    case VersionOrder::kGreater:
        return "Greater";
    }
    return "?";
}

VersionOrder reversed(VersionOrder order)
{
    return order == VersionOrder::kLess      ? VersionOrder::kGreater
           : order == VersionOrder::kGreater ? VersionOrder::kLess
                                             : VersionOrder::kEqual;
}

// The order as the rules state it, over the stored tokens: the reference for compare_versions, which
// skips a common prefix and walks the tokens without storing them.
VersionOrder reference_order(std::string_view a, std::string_view b)
{
    const auto x = split_version(a);
    const auto y = split_version(b);
    const auto strip = [](std::string_view digits) {
        while (!digits.empty() && digits.front() == '0') {
            digits.remove_prefix(1);
        }
        return digits;
    };
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
        if (x[i].kind != y[i].kind) {
            return x[i].kind < y[i].kind ? VersionOrder::kLess : VersionOrder::kGreater;
        }
        std::string_view p = x[i].text;
        std::string_view q = y[i].text;
        if (x[i].kind == TokenKind::kNumber) {
            p = strip(p);
            q = strip(q);
            if (p.size() != q.size()) {
                return p.size() < q.size() ? VersionOrder::kLess : VersionOrder::kGreater;
            }
        }
        if (p != q) {
            return p < q ? VersionOrder::kLess : VersionOrder::kGreater;
        }
    }
    if (x.size() == y.size()) {
        return VersionOrder::kEqual;
    }
    const bool a_longer = x.size() > y.size();
    const bool text = (a_longer ? x[y.size()] : y[x.size()]).kind == TokenKind::kText;
    return (a_longer != text) ? VersionOrder::kGreater : VersionOrder::kLess;
}

TEST(SplitVersion, TokensKindsAndSlices)
{
    using K = TokenKind;
    struct Case
    {
        std::string version;
        std::vector<VersionToken> tokens;
    };
    const Case cases[] = {
        {"", {}},
        {"1.10", {{K::kNumber, "1"}, {K::kSeparator, "."}, {K::kNumber, "10"}}},
        {"..", {{K::kSeparator, "."}, {K::kSeparator, "."}}},
        {"2.0b1",
         {{K::kNumber, "2"}, {K::kSeparator, "."}, {K::kNumber, "0"}, {K::kText, "b"}, {K::kNumber, "1"}}},
        {"3.1 beta",
         {{K::kNumber, "3"},
          {K::kSeparator, "."},
          {K::kNumber, "1"},
          {K::kSeparator, " "},
          {K::kText, "beta"}}},
        {"1.0-beta_2+x",
         {{K::kNumber, "1"},
          {K::kSeparator, "."},
          {K::kNumber, "0"},
          {K::kText, "-beta_"},
          {K::kNumber, "2"},
          {K::kText, "+x"}}},
        // Several-byte separators, one token each.
        {"1\u30002", {{K::kNumber, "1"}, {K::kSeparator, "\u3000"}, {K::kNumber, "2"}}},
        {"1\u00A0\u00A0", {{K::kNumber, "1"}, {K::kSeparator, "\u00A0"}, {K::kSeparator, "\u00A0"}}},
        {"\u0085\u2000\u200A\t",
         {{K::kSeparator, "\u0085"},
          {K::kSeparator, "\u2000"},
          {K::kSeparator, "\u200A"},
          {K::kSeparator, "\t"}}},
        // U+200B is no white space; digits outside ASCII are text.
        {"1\u200B2", {{K::kNumber, "1"}, {K::kText, "\u200B"}, {K::kNumber, "2"}}},
        {"\u0661\u0662.3", {{K::kText, "\u0661\u0662"}, {K::kSeparator, "."}, {K::kNumber, "3"}}},
        // A byte of no valid sequence is text; a cut separator too.
        {"1\xff", {{K::kNumber, "1"}, {K::kText, "\xff"}}},
        {"1\xe3\x80", {{K::kNumber, "1"}, {K::kText, "\xe3\x80"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_version(c.version), c.tokens) << c.version;
    }
}

TEST(CompareVersions, Table)
{
    using O = VersionOrder;
    const std::string forty_ones(40, '1');
    struct Case
    {
        std::string a;
        std::string b;
        VersionOrder order;
    };
    const Case cases[] = {
        {"1.10", "1.9", O::kGreater},
        {"1.01", "1.1", O::kEqual},
        {"1.0", "1.0.0", O::kLess},
        {"2.0b1", "2.0", O::kLess},
        {"2.0b1", "2.0b2", O::kLess},
        {"1.0a", "1.0.1", O::kLess},
        {"1.0-beta", "1.0", O::kLess},
        {"1.0", "1 0", O::kGreater},
        {"1.0A", "1.0a", O::kLess},
        {"1.0 ", "1.0", O::kGreater},
        {"", "1", O::kLess},
        {"", "a", O::kGreater},
        {"", "", O::kEqual},
        {"1.100000000000000000000001", "1.99999999999999999999999", O::kGreater},
        // Around our own version.
        {"4.0.9", std::string(kProgramVersion), O::kLess},
        {"4.0.10.1", std::string(kProgramVersion), O::kGreater},
        {"4.1b1", std::string(kProgramVersion), O::kGreater},
        {"4.0.10b1", std::string(kProgramVersion), O::kLess},
        {"04.0.010", std::string(kProgramVersion), O::kEqual},
        // Separators of several bytes compare by their bytes: U+3000 (E3 80 80) and U+00A0 (C2 A0) above '.'.
        {"1\u30000", "1.0", O::kGreater},
        {"1\u00A00", "1 0", O::kGreater},
        {"1\u00A00", "1\u30000", O::kLess},
        {"1\u3000", "1", O::kGreater},
        // Forty digits: by length once the zeros are gone, then by bytes; no integer type holds them.
        {"1." + forty_ones, "1." + std::string(39, '9'), O::kGreater},
        {"1." + forty_ones, "1.000" + forty_ones, O::kEqual},
        {"1." + forty_ones, "1." + std::string(39, '1') + "2", O::kLess},
        {"0", "00", O::kEqual},
        {"007", "7", O::kEqual},
        {"7", "7b", O::kGreater},
        {"7", "7.", O::kLess},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(name_of(compare_versions(c.a, c.b)), name_of(c.order)) << c.a << " vs " << c.b;
        EXPECT_STREQ(name_of(compare_versions(c.b, c.a)), name_of(reversed(c.order))) << c.b << " vs " << c.a;
    }
}

TEST(ReleaseNotesToText, Table)
{
    struct Case
    {
        std::string html;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},
        {"<p><br/></p><div></div>", ""},
        {"Fixed &amp; improved", "Fixed & improved"},
        {"&AMP; or &copy;", "&AMP; or &copy;"},
        {"&#8212; or &#x2014;", "\u2014 or \u2014"},
        {"&#xD800; or &#1114112;", "&#xD800; or &#1114112;"},
        // Trimmed only at line ends: alone on its line the two spaces go; inside a line they stay.
        {"&nbsp;&nbsp;x", "x"},
        {"a&nbsp;&nbsp;x", "a  x"},
        {"a &nbsp;x", "a  x"},
        {"<h2>New</h2><ul><li>One</li><li>Two</li></ul><p>Thanks</p>",
         "New\n\u2022 One\n\u2022 Two\n\nThanks"},
        {"<script>if (a < b) x();</script>Text", ""},
        {"a < b", "a"},
        {"1 < 2 and 3 > 2", "1 2"},
        {"<!-- a > b -->after", "after"},
        {"</ li>", ""},
        // Entities: the ';' within 11 bytes, names case-sensitive, references in either case and with '+'.
        {"&hellip;&ndash;&mdash;&lsquo;&rsquo;&ldquo;&rdquo;&quot;&apos;&lt;&gt;",
         "\u2026\u2013\u2014\u2018\u2019\u201C\u201D\"'<>"},
        {"&#x+1F600;&#X1f600;&#+65;", "\U0001F600\U0001F600A"},
        {"&#000000065;", "A"},              // a name of 10 bytes
        {"&#0000000065;", "&#0000000065;"}, // 11 bytes: out of reach
        {"&;&#;&#x;&#+;&#x110000;&#xFFFFFFFF;&#12a;", "&;&#;&#x;&#+;&#x110000;&#xFFFFFFFF;&#12a;"},
        {"a&#10;b&#13;&#10;c", "a\nb\nc"},
        {"x&lt", "x&lt"},
        // White space: collapsed, input line breaks are spaces, several-byte spaces too.
        {"a \n\t b\u3000\u00A0c", "a b c"},
        // Block tags by name: lower-cased, leading slashes skipped, attributes ignored.
        {"<H2 class=x>T</H2 >x<BR/>y<//p>z", "T\n\nx\ny\nz"},
        {"a<hr>b<blockquote>c</blockquote><pre>d</pre><table><tr><td>e<td>f</table>", "a\nb\nc\n\nd\n\nef"},
        {"<h1>A</h1><h6>B</h6><h7>C</h7>", "A\n\nB\n\nC"},
        // A bullet line after an empty line gets one line break; blank lines collapse to one.
        {"<p>A</p><p></p><p></p><li>B<p>C", "A\n\u2022 B\nC"},
        {"A<br><br><br><br>B", "A\n\nB"},
        {"<li>", "\u2022"},
        // Skipped elements: their closing tag by name, case-insensitively; others ignored inside.
        {"<head><title>T</title><p>x</p></HEAD>y", "y"},
        {"<style>p{}</style ><title>t</title>z", "z"},
        {"<script><!-- </script> --></script>ok", "ok"},
        {"</script>kept", "kept"},
        // Comments: one that ends inside its tag text is dropped; one never ended drops the rest.
        {"a<!---->b<!-- c --d-->e", "abe"},
        {"a<!-->b", "ab"},
        {"a<!-- x > y", "a"},
        // A doctype or processing instruction has no name.
        {"<!DOCTYPE html><?xml version=\"1.0\"?>x", "x"},
        {"\r\n  lines\r\n", "lines"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(release_notes_to_text(c.html), c.text) << c.html;
    }
}

TEST(ReleaseNotesToText, RealisticFeedDescription)
{
    const std::string html = R"(<!DOCTYPE html>
<html><head><title>Release 4.1</title><style>
body { font-family: sans-serif; }
li > p { margin: 0; }
</style></head>
<body>
<h1>Quillmarsh Viewer 4.1</h1>
<p>This release brings <b>faster</b> waveforms &amp; a new&nbsp;chat window.</p>
<h2>Fixes</h2>
<ul>
  <li>Cue list saves no longer &ldquo;forget&rdquo; the last row</li>
  <li>MIDI learn works with ports named &lt;none&gt;&hellip;</li>
</ul>
<!-- internal: ticket 1234 > 5 -->
<p>Thanks to everyone who reported bugs &mdash; keep them coming!<br>
The team</p>
<script type="text/javascript">document.write("<p>hidden</p>");</script>
</body></html>
)";
    EXPECT_EQ(release_notes_to_text(html), "Quillmarsh Viewer 4.1\n"
                                           "\n"
                                           "This release brings faster waveforms & a new chat window.\n"
                                           "\n"
                                           "Fixes\n"
                                           "\u2022 Cue list saves no longer \u201Cforget\u201D the last row\n"
                                           "\u2022 MIDI learn works with ports named <none>\u2026\n"
                                           "\n"
                                           "Thanks to everyone who reported bugs \u2014 keep them coming!\n"
                                           "The team");
}

// Random texts from pieces that the scan and the tokens treat specially, bytes of no valid sequence
// among them in half the runs.
TEST(UpdateTexts, SeededRandomInputs)
{
    static const std::vector<std::string> kPieces = {
        "<",      ">",      "&",      ";",          "#",        "#x",     "+",     "/",      "!--",
        "--",     "-->",    "li",     "p",          "h2",       "script", "style", "head",   "amp",
        "nbsp",   "lt",     "&#10;",  "&#x1F600;",  "&#xD800;", "a",      "Z",     "0",      "1",
        "9",      "00",     ".",      " ",          "\n",       "\r",     "\t",    "\u00A0", "\u3000",
        "\u0085", "\u2022", "\u00E9", "\U0001F600", "b",        "beta"};
    static const std::vector<std::string> kBroken = {"\xff", "\xc3", "\xe3\x80", "\xed\xa0\x80", "\x80"};
    std::mt19937 random(20'261'229);
    for (int run = 0; run < 20'000; ++run) {
        const bool valid = run % 2 == 0;
        const auto make = [&] {
            std::string text;
            const int pieces = static_cast<int>(random() % 40);
            for (int i = 0; i < pieces; ++i) {
                if (!valid && random() % 8 == 0) {
                    text += kBroken[random() % kBroken.size()];
                } else {
                    text += kPieces[random() % kPieces.size()];
                }
            }
            return text;
        };
        const std::string a = make();
        // Half the pairs share a prefix, as two releases of one program do.
        const std::string b = run % 4 < 2 ? a.substr(0, a.size() / 2) + make() : make();

        const std::string notes = release_notes_to_text(a);
        if (valid) {
            ASSERT_TRUE(is_valid_utf8(notes)) << a;
        }
        // Tidy lines: none empty at either end, no two blank lines in a row.
        EXPECT_FALSE(notes.starts_with('\n') || notes.ends_with('\n')) << a;
        EXPECT_EQ(notes.find("\n\n\n"), std::string::npos) << a;
        EXPECT_EQ(notes.find(" \n"), std::string::npos) << a;
        EXPECT_EQ(notes.find("\n "), std::string::npos) << a;

        std::string joined;
        for (const auto& token : split_version(a)) {
            ASSERT_FALSE(token.text.empty()) << a;
            ASSERT_EQ(token.text.data(), a.data() + joined.size()) << a;
            joined += token.text;
        }
        EXPECT_EQ(joined, a);
        EXPECT_EQ(compare_versions(a, a), VersionOrder::kEqual) << a;
        EXPECT_EQ(compare_versions(a, b), reversed(compare_versions(b, a))) << a << " vs " << b;
        EXPECT_EQ(compare_versions(a, b), reference_order(a, b)) << a << " vs " << b;
    }
}

} // namespace
} // namespace qm::updater
