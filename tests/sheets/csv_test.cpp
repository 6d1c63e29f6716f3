// CSV: records, per-record faults and input failures from the reader; the writer's escaping.
#include "sheets/csv.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

namespace qm::sheets {
namespace {

using Fields = std::vector<std::string>;

// Holds what one call to next() gave together with the fields the reader held at that moment. The
// defaulted comparison lets a test compare a whole reading with one EXPECT_EQ.
struct Step
{
    CsvStep step;
    Fields fields;
    bool operator==(const Step&) const = default;
};

// Calls next() until the reader reports its end or an input error. The end is not stored, so empty
// input gives an empty vector; an input error is stored and is then the last step.
std::vector<Step> read_all(std::istream& input)
{
    CsvReader reader(input);
    std::vector<Step> out;
    // The cap turns a reader that never reports its end into a failed comparison instead of a
    // hanging test.
    for (int guard = 0; guard < 1000; ++guard) {
        const CsvStep step = reader.next();
        if (step == CsvStep::kEnd) {
            break;
        }
        // The fields are taken for faulty records too, because the expected tables also state what
        // a bad record held.
        out.push_back({step, reader.record()});
        if (step == CsvStep::kInputError) {
            break;
        }
    }
    return out;
}

std::vector<Step> read_all(const std::string& text)
{
    std::istringstream input(text);
    return read_all(input);
}

TEST(CsvReader, ReadsRecordsAndFlagsTheBadOnes)
{
    constexpr auto R = CsvStep::kRecord;
    constexpr auto B = CsvStep::kBadRecord;
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<Step> expected;
    };
    // The first record sets the field count for its text: after a six-field header, five fields
    // give a bad record, and the next line with six is good again, so one fault does not stop the
    // reading. LF, CRLF and a lone CR each end a line, and a line with nothing on it gives no
    // step, while a pair of quotes gives one empty field. In the unterminated case the comma and
    // the line break after the quote become data.
    const Case cases[] = {
        {"line ends",
         "a,b\nc,d\r\ne,f\rg,h",
         {{R, {"a", "b"}}, {R, {"c", "d"}}, {R, {"e", "f"}}, {R, {"g", "h"}}}},
        {"quoted commas, breaks and quotes",
         "t,x\n\"a,b\",\"line1\nline2\"\n\"say \"\"hi\"\"\",\"\"\n",
         {{R, {"t", "x"}}, {R, {"a,b", "line1\nline2"}}, {R, {"say \"hi\"", ""}}}},
        {"spaces are data", "a,b\n 12.5 , x\n", {{R, {"a", "b"}}, {R, {" 12.5 ", " x"}}}},
        {"blank lines skipped", "a\n\n\r\n\rb\n\n", {{R, {"a"}}, {R, {"b"}}}},
        {"empty quoted field is a record", "a\n\"\"\n", {{R, {"a"}}, {R, {""}}}},
        {"field count other than the header's",
         "a,b,c,d,e,f\n1,2,3,4,5\n1,2,3,4,5,6\n",
         {{R, {"a", "b", "c", "d", "e", "f"}},
          {B, {"1", "2", "3", "4", "5"}},
          {R, {"1", "2", "3", "4", "5", "6"}}}},
        {"invalid UTF-8",
         "a,b\nx,\xff\xfe\nÄ,ö\n",
         {{R, {"a", "b"}}, {B, {"x", "\xff\xfe"}}, {R, {"Ä", "ö"}}}},
        {"quote inside a plain field is data", "a\nsay \"x\"\n", {{R, {"a"}}, {R, {"say \"x\""}}}},
        {"unterminated quote runs to the end", "a\n\"open,\n", {{R, {"a"}}, {R, {"open,\n"}}}},
        {"trailing comma makes an empty field", "a,b\nx,\n", {{R, {"a", "b"}}, {R, {"x", ""}}}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_all(c.text), c.expected) << c.name;
    }
}

TEST(CsvReader, SaysWhyARecordIsBadAndWhereItStarts)
{
    std::istringstream input("a,b\n\"x\ny\",z\n1\n");
    CsvReader reader(input);
    ASSERT_EQ(reader.next(), CsvStep::kRecord);
    ASSERT_EQ(reader.next(), CsvStep::kRecord);
    EXPECT_EQ(reader.line(), 2u);
    ASSERT_EQ(reader.next(), CsvStep::kBadRecord);
    EXPECT_EQ(reader.line(), 4u);
    EXPECT_EQ(reader.error(), "line 4: found record with 1 fields, but the header has 2 fields");
    // The line break after the last record does not start another one.
    EXPECT_EQ(reader.next(), CsvStep::kEnd);
}

// A stream that fails once it has given `good` bytes.
class FailingBuffer : public std::streambuf
{
  public:
    // `good` must not be larger than the text, because underflow() copies up to that many bytes
    // without looking at the text's length.
    FailingBuffer(std::string text, std::size_t good) : text_(std::move(text)), good_(good) {}

  protected:
    // Runs whenever the stream has used up its chunk. With good_ at 10 it hands out 4, 4 and 2
    // bytes, and the next call throws.
    int_type underflow() override
    {
        if (given_ >= good_) {
            // Returning end-of-file here would look like a normal end of the input. The stream's
            // own input functions catch the exception and set badbit.
            throw std::runtime_error("disk gone");
        }
        const std::size_t n = std::min<std::size_t>(good_ - given_, 4);
        std::copy_n(text_.data() + given_, n, chunk_);
        given_ += n;
        setg(chunk_, chunk_, chunk_ + n);
        // The conversion keeps a byte such as 0xFF from being mistaken for the end-of-file value.
        return traits_type::to_int_type(chunk_[0]);
    }

  private:
    std::string text_;
    std::size_t good_;
    std::size_t given_ = 0;
    // Must be a member, since the stream goes on reading from it after underflow() has returned.
    char chunk_[4] = {};
};

TEST(CsvReader, AnInputFailureEndsTheReading)
{
    // Ten bytes reach just past "3,", so the failure comes in the middle of the third record.
    FailingBuffer buffer("a,b\n1,2\n3,4\n", 10);
    std::istream input(&buffer);
    const auto steps = read_all(input);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0], (Step{CsvStep::kRecord, {"a", "b"}}));
    EXPECT_EQ(steps[1], (Step{CsvStep::kRecord, {"1", "2"}}));
    // Only the step is compared; what the reader holds of the interrupted record is left open.
    EXPECT_EQ(steps[2].step, CsvStep::kInputError);
}

TEST(CsvWriter, QuotesOnlyWhatNeedsIt)
{
    // A comma, a quote, LF or CR anywhere in the field brings the quotes, and quotes inside are
    // doubled. Outer spaces and an empty field stay bare.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {" spaced ", " spaced "},
        {"", ""},
    };
    for (const auto& [field, expected] : cases) {
        EXPECT_EQ(csv_escape_field(field), expected) << field;
    }
}

TEST(CsvWriter, RecordsReadBackAsWritten)
{
    const std::vector<Fields> records = {{"Track", "Hours", "Minutes", "Seconds", "Frames"},
                                         {"a,b", "say \"hi\"", "x\ny", " 1 ", ""},
                                         {"", "", "", "", ""}};
    std::string text;
    for (const auto& record : records) {
        append_csv_record(text, record);
    }
    // The header has five fields, so this one-field record must come back as a bad one.
    append_csv_record(text, {""});
    // 37 characters are the 34 of the header, its line break, and the opening quote and first
    // letter of the next record.
    EXPECT_EQ(text.substr(0, 37), "Track,Hours,Minutes,Seconds,Frames\n\"a");
    std::istringstream input(text);
    CsvReader reader(input);
    for (const auto& record : records) {
        ASSERT_EQ(reader.next(), CsvStep::kRecord);
        EXPECT_EQ(reader.record(), record);
    }
    // A lone empty field is written quoted, so it is no blank line.
    ASSERT_EQ(reader.next(), CsvStep::kBadRecord);
    EXPECT_EQ(reader.record(), Fields{""});
}

// Texts a spreadsheet would take for a formula get an apostrophe in front, and so do texts that start
// with one; reading the field back drops exactly that apostrophe, so every text comes back as it was.
TEST(CsvWriter, FormulaLookingTextsGetAMarkTheImportDrops)
{
    struct Case
    {
        std::string text;
        std::string written;
    };
    // Only the first character decides, so "a=b" stays as it is.
    const std::vector<Case> cases = {
        {"=1+2", "'=1+2"},  {"+49 30", "'+49 30"},
        {"-2", "'-2"},      {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},    {"\rx", "'\rx"},
        {"'=x", "''=x"},    {"'quoted", "''quoted"},
        {"plain", "plain"}, {"", ""},
        {"a=b", "a=b"},     {"'", "''"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(csv_safe_text(c.text), c.written) << c.text;
        EXPECT_EQ(csv_text_from_safe(c.written), c.text) << c.text;
    }
    // A field typed by hand with one apostrophe before an ordinary character keeps it.
    EXPECT_EQ(csv_text_from_safe("'70s"), "'70s");
}

// The appending form writes what the two steps write, after whatever the line already holds.
TEST(CsvWriter, AppendedTextFieldsMatchTheMarkThenTheQuotes)
{
    const char* const texts[] = {"plain",      "",         "=1+2",       "=a,b", "-say \"hi\"",
                                 "\rx",        "\tx,y",    "'",          "a,b",  "two\nlines",
                                 "say \"hi\"", " spaced ", "Zoë – 東京", "@\n"};
    for (const char* text : texts) {
        // The line already holds a comma, which must neither be lost nor cause the new field to be
        // quoted.
        std::string out = "x,";
        append_csv_text_field(out, text);
        // The mark goes on first and so ends up inside the quotes: "=a,b" becomes "'=a,b" with
        // quotes around all of it.
        EXPECT_EQ(out, "x," + csv_escape_field(csv_safe_text(text))) << text;
    }
}

} // namespace
} // namespace qm::sheets
