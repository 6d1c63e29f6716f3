// Workbooks read and written here: every cell kind and text round-trips, other writers' files read
// right, and bad files fail fast with small memory.
#include "sheets/ods.hpp"

#include "sheets/numbers.hpp"
#include "sheets_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace qm::sheets {
namespace {

using namespace test;

// XML text in OpenDocument collapses runs of white space, so double, leading and trailing spaces,
// tabs and line breaks survive only if the writer encodes them as elements. The empty text must
// come back as a cell and not as a gap.
const std::vector<std::string> kTexts = {
    "plain",      "double  space", "  leading and trailing  ",
    " ",          "tab\there",     "\tleading tab",
    "two\nlines", "blank\n\nline", "say \"hi\"",
    "=1+1",       "<&>",           "Ä ö ü ß 東京 🎵",
    "",           "trailing\n",    "space \t mix",
};

// Puts one text per row in column 0 and the other kinds in column 2. Column 1 stays empty, so a
// reader that loses count of empty cells puts the values in the wrong place.
Sheet every_kind_sheet()
{
    std::vector<At> cells;
    std::uint32_t row = 0;
    for (const auto& text : kTexts) {
        cells.push_back({row++, 0, Cell::make_text(text)});
    }
    cells.push_back({0, 2, Cell::make_float(4294967295.0)});
    cells.push_back({1, 2, Cell::make_float(0.1)});
    cells.push_back({2, 2, Cell::make_float(-1e300)});
    cells.push_back({3, 2, Cell::make_float(1.0 / 3.0)});
    cells.push_back({4, 2, Cell::make_boolean(true)});
    cells.push_back({5, 2, Cell::make_boolean(false)});
    cells.push_back({6, 2, make_cell(CellKind::kPercentage, 0.5)});
    cells.push_back({7, 2, make_cell(CellKind::kCurrency, 12.5, "EUR")});
    // Dates, times and durations carry their value as ISO text, with the number left at 0. A
    // currency cell uses both: the amount as number and the currency code as text.
    cells.push_back({8, 2, make_cell(CellKind::kDate, 0, "1999-12-31")});
    cells.push_back({9, 2, make_cell(CellKind::kTime, 0, "PT01H30M00S")});
    cells.push_back({10, 2, make_cell(CellKind::kDuration, 0, "PT36H00M00S")});
    // Far from all other cells, so the empty rows and columns in between must be counted right for
    // it to land at row 40, column 700.
    cells.push_back({40, 700, Cell::make_text("far away")});
    return make_sheet("every kind", cells);
}

TEST(OdsRoundTrip, EveryKindAndTextReadsBackExactly)
{
    TempDir dir;
    const auto path = dir.path() / "book.ods";
    const Sheet sheet = every_kind_sheet();
    // The second sheet has no cells and must still come back as a sheet with its name.
    write_sheets(path, {sheet, make_sheet("empty", {})});
    auto book = read_workbook_file(path);
    ASSERT_TRUE(book) << book.error();
    ASSERT_EQ(book->sheets.size(), 2u);
    EXPECT_EQ(book->sheets[0].name, "every kind");
    EXPECT_EQ(book->sheets[1].name, "empty");
    EXPECT_TRUE(book->sheets[1].cells.empty());
    for (const auto& [pos, cell] : sheet.cells) {
        const Cell* got = book->sheets[0].find(pos.row, pos.column);
        // Stops before the next line would read through a null pointer.
        ASSERT_NE(got, nullptr) << pos.row << "," << pos.column;
        EXPECT_EQ(*got, cell) << pos.row << "," << pos.column << " \"" << cell.text << '"';
    }
    // The loop above looks only for expected cells; the equal count shows that no others were
    // added.
    EXPECT_EQ(book->sheets[0].cells.size(), sheet.cells.size());
}

TEST(OdsRoundTrip, TextsXmlCannotHoldAreReplacedNotWrittenBroken)
{
    TempDir dir;
    const auto path = dir.path() / "book.ods";
    // XML 1.0 cannot hold the bell character, and 0xFF is not valid UTF-8: each comes back as
    // U+FFFD, the bytes EF BF BD. A carriage return comes back as a line feed.
    write_sheets(path, {make_sheet("s", {{0, 0, Cell::make_text("bell\a, bad \xff, cr\rlf")},
                                         {1, 0, Cell::make_float(std::numeric_limits<double>::infinity())},
                                         {2, 0, Cell::make_float(std::nan(""))}})});
    auto book = read_workbook_file(path);
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ(book->sheets[0].find(0, 0)->text, "bell\xEF\xBF\xBD, bad \xEF\xBF\xBD, cr\nlf");
    EXPECT_TRUE(std::isinf(book->sheets[0].find(1, 0)->number));
    // NaN is unequal to itself, so it is tested by its kind and not by comparing cells.
    EXPECT_TRUE(std::isnan(book->sheets[0].find(2, 0)->number));
}

TEST(OdsRoundTrip, AReplacedSheetMovesToTheEnd)
{
    TempDir dir;
    const auto path = dir.path() / "book.ods";
    const auto one = [](std::string name, std::string value) {
        return make_sheet(std::move(name), {{0, 0, Cell::make_text(std::move(value))}});
    };
    write_sheets(path, {one("cuelist", "old"), one("notes", "n"), one("x", "x")});
    // Writes to the file that is already there. The two sheets not named in this call must be
    // kept.
    write_sheets(path, {one("cuelist", "new")});
    auto book = read_workbook_file(path);
    ASSERT_TRUE(book);
    std::vector<std::string> names;
    for (const auto& sheet : book->sheets) {
        names.push_back(sheet.name + "=" + sheet.find(0, 0)->text);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"notes=n", "x=x", "cuelist=new"}));
}

// Builds the fixture files once for the whole suite and shares them through static pointers. Tests
// may read these files but must work on a copy if they write, or the outcome would depend on the
// order of the tests.
class OdfFixtures : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir("qm-odf");
        std::string why;
        if (!make_odf_fixtures(dir_->path(), why)) {
            // Stays null when the fixtures were made; otherwise it holds the reason for SetUp() to
            // report.
            skip_ = new std::string(why);
        }
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        delete skip_;
        // Cleared so that a repeated run of the suite does not start with a stale pointer or an
        // old reason.
        dir_ = nullptr;
        skip_ = nullptr;
    }
    // Missing fixtures make every test of the suite fail with the reason, not skip. The message is
    // evaluated only on failure, so the null pointer is not read when all is well.
    void SetUp() override { ASSERT_EQ(skip_, nullptr) << *skip_; }
    // Works only between the suite's setup and teardown, while dir_ is set.
    static std::filesystem::path file(const std::string& name) { return dir_->path() / name; }

    static TempDir* dir_;
    static std::string* skip_;
};
TempDir* OdfFixtures::dir_ = nullptr;
std::string* OdfFixtures::skip_ = nullptr;

TEST_F(OdfFixtures, SpansAreRichTextAndTheirSpaceCounts)
{
    auto book = read_workbook_file(file("spans.ods"));
    ASSERT_TRUE(book) << book.error();
    const Sheet& sheet = book->sheets.at(0);
    // A cell with spans gets its own kind, and its text is what is left once the markup is gone.
    // The two cells after it hold spaces and a line break yet count as plain text.
    EXPECT_EQ(*sheet.find(0, 0), make_cell(CellKind::kRichText, 0, "red blue"));
    EXPECT_EQ(*sheet.find(0, 1), Cell::make_text("a   b"));
    EXPECT_EQ(*sheet.find(0, 2), Cell::make_text("line one\nline two"));
}

TEST_F(OdfFixtures, RepeatsExpandValueCellsOnly)
{
    auto book = read_workbook_file(file("repeats.ods"));
    ASSERT_TRUE(book) << book.error();
    const Sheet& sheet = book->sheets.at(0);
    // Six are the value cells of rows 0 to 2 in columns 2 and 3. Any repeated empty cell stored as
    // a cell would raise the count.
    EXPECT_EQ(sheet.cells.size(), 6u);
    for (std::uint32_t row = 0; row < 3; ++row) {
        for (std::uint32_t column = 2; column < 4; ++column) {
            ASSERT_NE(sheet.find(row, column), nullptr) << row << "," << column;
            EXPECT_EQ(*sheet.find(row, column), Cell::make_float(7));
        }
    }
    // Repeated empty rows after the values must not move the last row.
    EXPECT_EQ(sheet.last_row(), 2u);
}

TEST_F(OdfFixtures, SameNamedSheetsStayInOrderAndTheFirstIsReplaced)
{
    const auto path = dir_->path() / "twins-copy.ods";
    // The test writes to the file, so it takes a copy and leaves the shared fixture as it was.
    // copy_file() throws if the target exists, so no other test may use this name.
    std::filesystem::copy_file(file("twins.ods"), path);
    auto before = read_workbook_file(path);
    ASSERT_TRUE(before);
    ASSERT_EQ(before->sheets.size(), 3u);
    // Looking up a name that occurs twice gives the first sheet that has it.
    EXPECT_EQ(before->find_sheet("cuelist")->find(0, 0)->text, "first");

    write_sheets(path, {make_sheet("cuelist", {{0, 0, Cell::make_text("third")}})});
    auto after = read_workbook_file(path);
    ASSERT_TRUE(after);
    std::vector<std::string> seen;
    for (const auto& sheet : after->sheets) {
        seen.push_back(sheet.name + "=" + sheet.find(0, 0)->text);
    }
    // Only the first "cuelist" gives way. The second keeps its place after "notes", and the new
    // one goes to the end.
    EXPECT_EQ(seen, (std::vector<std::string>{"notes=mine", "cuelist=second", "cuelist=third"}));
}

TEST_F(OdfFixtures, BadFilesFailFastWithSmallMemoryAndStayUntouched)
{
    TempDir dir;
    const std::string mimetype = "application/vnd.oasis.opendocument.spreadsheet";
    // Makes a row with a single empty cell element, so a case needs to give only the attributes it
    // is about.
    const auto cell = [](const std::string& attributes) {
        return "<table:table-row><table:table-cell " + attributes + "/></table:table-row>";
    };
    struct Case
    {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries; // empty: raw bytes below
        std::string raw;
        std::string reason;
    };
    // Each case must fail for its own reason, not just fail. The repeat counts and the run of
    // spaces are a few bytes in the file but ask for up to 4000000000 items, so the limits have to
    // apply before anything is expanded.
    std::vector<Case> cases = {
        {"not a zip", {}, "just some text, not a package", "not a zip archive"},
        {"no content", {{"mimetype", mimetype}, {"styles.xml", "<x/>"}}, {}, "no content.xml"},
        {"broken xml",
         {{"mimetype", mimetype}, {"content.xml", "<office:document-content><office:body>"}},
         {},
         "content.xml: "},
        {"not a spreadsheet", {{"mimetype", mimetype}, {"content.xml", "<a/>"}}, {}, "holds no spreadsheet"},
        {"a cell repeated 10^9 times",
         {{"mimetype", mimetype},
          {"content.xml",
           content_with_rows(cell(
               R"(table:number-columns-repeated="1000000000" office:value-type="float" office:value="1")"))}},
         {},
         "more than 2000000 value cells"},
        {"a row repeated 10^9 times",
         {{"mimetype", mimetype},
          {"content.xml",
           content_with_rows(
               R"(<table:table-row table:number-rows-repeated="1000000000"><table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>)")}},
         {},
         "more than 2000000 value cells"},
        {"a huge run of spaces",
         {{"mimetype", mimetype},
          {"content.xml",
           content_with_rows(
               R"(<table:table-row><table:table-cell office:value-type="string"><text:p><text:s text:c="4000000000"/></text:p></table:table-cell></table:table-row>)")}},
         {},
         "a cell text longer than 1048576 bytes in sheet \"s\""},
        {"spans nested 100000 deep",
         {{"mimetype", mimetype},
          {"content.xml",
           content_with_rows("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>" +
                             [] {
                                 // Builds the opening tags, one letter and the matching closing
                                 // tags, so the XML is well formed and only its depth is at fault.
                                 // A reader that calls itself for each span could run out of stack
                                 // here.
                                 std::string s;
                                 for (int i = 0; i < 100000; ++i)
                                     s += "<text:span>";
                                 s += "x";
                                 for (int i = 0; i < 100000; ++i)
                                     s += "</text:span>";
                                 return s;
                             }() +
                             "</text:p></table:table-cell></table:table-row>")}},
         {},
         "text nested too deep"},
        {"a bad number",
         {{"mimetype", mimetype},
          {"content.xml", content_with_rows(cell(R"(office:value-type="float" office:value="0x10")"))}},
         {},
         "the number \"0x10\""},
    };
    std::vector<std::pair<std::string, std::filesystem::path>> files;
    for (const auto& c : cases) {
        // The case name becomes the file name, so it must be unique and must not contain a slash.
        const auto path = dir.path() / (c.name + ".ods");
        // No entries means the raw text is the whole file and no package is built around it.
        if (c.entries.empty()) {
            qm::test::write_text(path, c.raw);
        } else {
            write_package(path, c.entries);
        }
        files.emplace_back(c.reason, path);
    }
    files.emplace_back("content.xml holds a NUL byte", file("zeros.ods"));

    // Peak memory never goes down during a process. It is read after the files are built, so that
    // the growth measured below comes from the loop.
    const long peak_before = peak_rss_kib();
    for (const auto& [reason, path] : files) {
        // Kept to show after the attempted update that not one byte has changed.
        const auto bytes = read_text(path);
        const auto start = std::chrono::steady_clock::now();
        auto book = read_workbook_file(path);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(book) << path;
        // Searching backwards from position 0 can only match at the start, so this tests for the
        // prefix. The reason may follow anywhere in the message.
        EXPECT_EQ(book.error().rfind("not a readable spreadsheet: ", 0), 0u) << book.error();
        EXPECT_NE(book.error().find(reason), std::string::npos) << book.error();
        EXPECT_LT(took, std::chrono::milliseconds(500)) << path;

        // The editor asks for a new sheet, but with this policy the unreadable file has to win:
        // the update returns the same error as the reader.
        auto written =
            update_workbook_file(path, WorkbookPolicy::kKeepUnreadable, [](WorkbookEditor& editor) {
                editor.replace_sheet(make_sheet("cuelist", {}));
            });
        ASSERT_FALSE(written) << path;
        EXPECT_EQ(written.error(), book.error());
        EXPECT_EQ(read_text(path), bytes) << path;
    }
    // Both sides are in KiB, so the bound is 64 MiB for all files together.
    EXPECT_LT(peak_rss_kib() - peak_before, 64 * 1024) << "peak memory grew by KiB";
    // A refused update must not leave a backup folder behind either.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "backups"));
}

TEST_F(OdfFixtures, InflatingIsCountedWhateverTheHeadersClaim)
{
    auto opened = ZipReader::open(file("zeros.ods"));
    ASSERT_TRUE(std::holds_alternative<ZipReader>(opened));
    const auto& package = std::get<ZipReader>(opened);
    const auto index = package.find("content.xml");
    ASSERT_TRUE(index);
    // The entry is allowed 1 MiB by this call, but it declares only 1000 bytes, and the error
    // shows that the declared size is what stopped the reading.
    const auto read = package.read(*index, 1 << 20, false);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "content.xml is larger than the 1000 bytes it declares");
}

// Deflate passes about 1000:1 only on runs of a few repeated bytes: such an entry is refused from its
// header, before anything is inflated, while identical rows as dense as real workbooks get (about
// 250:1) still read.
TEST_F(OdfFixtures, EntriesDenserThanRealWorkbooksAreRefusedBeforeInflating)
{
    // Taken right before the dense file and compared before rows.ods is read, since the 100000
    // cells of that file would add to the peak.
    const long peak_before = peak_rss_kib();
    auto dense = read_workbook_file(file("dense.ods"));
    ASSERT_FALSE(dense);
    EXPECT_EQ(dense.error(),
              "not a readable spreadsheet: content.xml inflates to more than 400 times its compressed size");
    // Its content is 64 MiB: stopping at the ratio after inflating would already pass this.
    EXPECT_LT(peak_rss_kib() - peak_before, 8 * 1024) << "peak memory grew by KiB";

    auto rows = read_workbook_file(file("rows.ods"));
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(rows->sheets.at(0).cells.size(), 100000u);
    // Row 99999 is the last of 100000, so finding it shows that the rows were read to the end.
    EXPECT_EQ(*rows->sheets.at(0).find(99999, 0), Cell::make_text("a"));
}

// Letters that hardly compress, so a long text stays far from the inflating ratio.
std::string varied_letters(std::size_t size)
{
    std::string text(size, 'a');
    // A fixed start value gives the same letters on every run.
    std::uint32_t state = 12345;
    for (char& c : text) {
        // The unsigned product wraps around at 32 bits, which is well defined and part of how this
        // generator works.
        state = state * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after very few
        // steps, which would make the text easy to compress.
        c = static_cast<char>('a' + (state >> 16) % 26);
    }
    return text;
}

// A cell's text, however it is written, and a sheet's name may take 1 MiB; one byte more and the file
// is not a readable spreadsheet, for the reader and the writer alike, and stays as it was.
TEST(OdsLimits, TextsPastOneMebibyteAreRefused)
{
    const std::size_t limit = kMaxCellTextBytes;
    const std::string over = varied_letters(limit + 1);
    // Half the limit is 524288 bytes. Cases that join two paragraphs drop one byte from the
    // second, which leaves room for the line break between them.
    const std::string half = over.substr(0, limit / 2);
    const auto cell = [](const std::string& inner) {
        return "<table:table-row><table:table-cell office:value-type=\"string\">" + inner +
               "</table:table-cell></table:table-row>";
    };
    const auto p = [](const std::string& text) { return "<text:p>" + text + "</text:p>"; };
    const std::string too_long = "a cell text longer than 1048576 bytes in sheet \"s\"";
    struct Case
    {
        std::string name;
        std::string content;
        std::string reason; // empty: reads, its first cell `limit` bytes long
    };
    // The two paragraphs give 524288 + 1 + 524287 = 1048576 bytes, exactly the limit. An empty
    // third paragraph adds only its line break and is already one too many. The text:s case counts
    // the letter as well: 1 + 1048576 is one byte over.
    const Case cases[] = {
        {"a paragraph at the limit", content_with_rows(cell(p(over.substr(0, limit)))), ""},
        {"a paragraph one byte over", content_with_rows(cell(p(over))), too_long},
        {"two paragraphs and their line break", content_with_rows(cell(p(half) + p(half.substr(1)))), ""},
        {"an empty third paragraph's line break",
         content_with_rows(cell(p(half) + p(half.substr(1)) + p(""))), too_long},
        {"spaces counted by text:s", content_with_rows(cell(p("x<text:s text:c=\"1048576\"/>"))), too_long},
        {"a string-value attribute",
         content_with_rows(
             "<table:table-row><table:table-cell office:value-type=\"string\" office:string-value=\"" + over +
             "\"/></table:table-row>"),
         too_long},
        {"a sheet name",
         [&] {
             std::string content = content_with_rows(cell(p("x")));
             // The 14 characters replaced are the whole attribute, table:name="s" with its quotes.
             // This relies on content_with_rows() naming its sheet "s"; without a match, replace()
             // would throw.
             content.replace(content.find("table:name=\"s\""), 14, "table:name=\"" + over + "\"");
             return content;
         }(),
         "a sheet name longer than 1048576 bytes"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const auto path = dir.path() / (c.name + ".ods");
        write_package(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                             {"content.xml", c.content}});
        auto book = read_workbook_file(path);
        if (c.reason.empty()) {
            ASSERT_TRUE(book) << c.name << ": " << book.error();
            EXPECT_EQ(book->sheets.at(0).find(0, 0)->text.size(), limit) << c.name;
            continue;
        }
        ASSERT_FALSE(book) << c.name;
        // Compares the whole message, so the text of the limit and the sheet's name are fixed here
        // too.
        EXPECT_EQ(book.error(), "not a readable spreadsheet: " + c.reason) << c.name;
        const auto bytes = read_text(path);
        // An update has to read the workbook first, so it meets the same limit and must return
        // before writing.
        auto written =
            update_workbook_file(path, WorkbookPolicy::kKeepUnreadable,
                                 [](WorkbookEditor& editor) { editor.replace_sheet(make_sheet("x", {})); });
        ASSERT_FALSE(written) << c.name;
        EXPECT_EQ(written.error(), book.error()) << c.name;
        EXPECT_EQ(read_text(path), bytes) << c.name;
    }
}

TEST(OdsReader, DefinedEntitiesStayUnexpandedAndNothingIsFetched)
{
    TempDir dir;
    const auto path = dir.path() / "dtd.ods";
    // Declares one entity with its own text and one that points to a local file. If either were
    // expanded, its content would show up in the cell.
    const std::string prolog =
        R"(<!DOCTYPE office:document-content [<!ENTITY boom "BOOM"><!ENTITY ext SYSTEM "file:///etc/hostname">]>)";
    write_package(
        path,
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
         {"content.xml",
          content_with_rows(
              R"(<table:table-row><table:table-cell office:value-type="string"><text:p>&boom;&ext;&amp;&#x41;</text:p></table:table-cell></table:table-row>)",
              prolog)}});
    auto book = read_workbook_file(path);
    ASSERT_TRUE(book) << book.error();
    // The two declared entities stay in the text as they were written. The predefined &amp; and
    // the character reference &#x41; are still decoded, to "&" and "A".
    EXPECT_EQ(book->sheets.at(0).find(0, 0)->text, "&boom;&ext;&A");
}

TEST(OdsReader, WhiteSpaceFollowsTheOpenDocumentRules)
{
    TempDir dir;
    const auto path = dir.path() / "ws.ods";
    const auto p = [](const std::string& inner) {
        return "<table:table-cell office:value-type=\"string\"><text:p>" + inner +
               "</text:p></table:table-cell>";
    };
    write_package(
        path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
               {"content.xml",
                content_with_rows("<table:table-row>" + p("  a \n\t b  ") + p("a<text:s/> b") +
                                  p("x<text:tab/><text:line-break/>y") +
                                  "<table:table-cell><text:p>no type</text:p></table:table-cell>"
                                  "<table:table-cell table:formula=\"of:=1+2\" office:value-type=\"float\" "
                                  "office:value=\"3\"><text:p>3</text:p></table:table-cell>"
                                  "</table:table-row>")}});
    auto book = read_workbook_file(path);
    ASSERT_TRUE(book) << book.error();
    const Sheet& sheet = book->sheets.at(0);
    // The spaces at the start are dropped, the mixed run in the middle becomes one space, and the
    // run at the end also shrinks to one.
    EXPECT_EQ(sheet.find(0, 0)->text, "a b ");
    // The space from text:s and the literal one after it both count, so they are not collapsed
    // into one.
    EXPECT_EQ(sheet.find(0, 1)->text, "a  b");
    EXPECT_EQ(sheet.find(0, 2)->text, "x\t\ny");
    // Without a value type the paragraph's text is used, and the cell counts as text.
    EXPECT_EQ(*sheet.find(0, 3), Cell::make_text("no type"));
    // The stored value is taken and the formula is not evaluated: the cell equals a plain number
    // cell.
    EXPECT_EQ(*sheet.find(0, 4), Cell::make_float(3));
}

TEST(OdsReader, MissingFilesAreAnErrorOrAnEmptyWorkbook)
{
    TempDir dir;
    auto missing = read_workbook_file(dir.path() / "none.ods");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    // This mode turns an absent file into a workbook without sheets, for callers that are about to
    // create it.
    auto empty = read_workbook_file(dir.path() / "none.ods", MissingFile::kEmptyWorkbook);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->sheets.empty());
    // The mode covers only a path that does not exist. A folder at the path is still an error, or
    // it would pass for an empty workbook.
    auto folder = read_workbook_file(dir.path(), MissingFile::kEmptyWorkbook);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

} // namespace
} // namespace qm::sheets
