// The record reader's building blocks as the MIDI mapping entries use them, the texts its messages quote,
// and the writer's number texts.
#include "state/json_record.hpp"
#include "state/json_writer.hpp"
#include "util/message_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace qm::json_record {
namespace {

// A mapping entry: [event, action], the event a struct-variant enum, the action a tuple-variant enum.
struct Entry
{
    // Index into kEvents as read_enum delivers it: 0 for Note, 1 for Cc, 2 for Program.
    std::size_t event = 0;
    std::uint8_t channel = 0;
    // The second field of the event, whose JSON name depends on the variant: note, controller or
    // program.
    std::uint8_t number = 0;
    // Index into kActions. It tells which of value and text was filled: Numeric sets value, String
    // sets text, and the other keeps its default.
    std::size_t action = 0;
    std::int32_t key = 0;
    std::int32_t deck = 0;
    double value = 0.0;
    std::string text;
};

// The three event tables are read with the same index, so their order must agree. A swap in one of
// them would pair a variant with another's field name or error text.
constexpr std::array<VariantShape, 3> kEvents = {
    {{"Note", VariantKind::kStruct}, {"Cc", VariantKind::kStruct}, {"Program", VariantKind::kStruct}}};
// Quoted in messages, as in "expected struct variant MidiInputEvents::Cc with 2 elements".
constexpr std::array<std::string_view, 3> kEventNames = {"struct variant MidiInputEvents::Note",
                                                         "struct variant MidiInputEvents::Cc",
                                                         "struct variant MidiInputEvents::Program"};
constexpr std::array<std::string_view, 3> kNumberFields = {"note", "controller", "program"};
constexpr std::array<VariantShape, 2> kActions = {
    {{"Numeric", VariantKind::kTuple}, {"String", VariantKind::kTuple}}};
constexpr std::array<std::string_view, 2> kActionNames = {"tuple variant EventType::Numeric",
                                                          "tuple variant EventType::String"};

// Reads one whole entry, or returns the first error met. The callbacks nest like the JSON does:
// each reads the one value it is called for, stores it in e, and returns an error to stop the
// reading or an empty status to go on.
ReadResult<Entry> read_entry(std::string_view text)
{
    Reader r(text);
    Entry e;
    // The first text names what is expected when the value has the wrong type, the second when the
    // length is wrong; for this outer pair they are the same.
    auto status = r.read_tuple("a tuple of size 2", "a tuple of size 2", 2, [&](std::size_t i) -> ReadStatus {
        if (i == 0) {
            auto event = r.read_enum({kEvents}, [&](std::size_t v) -> ReadStatus {
                // Built for each variant, since the second name changes: for Cc the fields are
                // channel and controller, and these names also appear in missing and duplicate
                // field errors.
                const std::array<FieldShape, 2> fields = {{{"channel"}, {kNumberFields[v]}}};
                // f is the index of the field, not its place in the text. When controller comes
                // before channel, the first call has f equal to 1. A list such as [2, 5] is
                // accepted too and fills the fields in their declared order.
                return r.read_struct({kEventNames[v], fields}, [&](std::size_t f) -> ReadStatus {
                    auto n = r.read_u8();
                    if (!n) {
                        return std::move(n).error();
                    }
                    (f == 0 ? e.channel : e.number) = *n;
                    return {};
                });
            });
            if (!event) {
                // The error has to be taken out and returned anew, because the enum result carries
                // an index while this callback returns a bare status.
                return std::move(event).error();
            }
            e.event = *event;
            return {};
        }
        auto action = r.read_enum({kActions}, [&](std::size_t v) -> ReadStatus {
            // Gives "tuple variant EventType::Numeric with 3 elements" for v equal to 0, the text
            // expected for a list of two.
            const std::string length_text = with_elements(kActionNames[v], 3);
            return r.read_tuple(kActionNames[v], length_text, 3, [&](std::size_t k) -> ReadStatus {
                // Key and deck come first in both actions; the type of the third element depends
                // on the variant.
                if (k < 2) {
                    auto n = r.read_i32();
                    if (!n) {
                        return std::move(n).error();
                    }
                    (k == 0 ? e.key : e.deck) = *n;
                    return {};
                }
                if (v == 0) {
                    auto x = r.read_f64();
                    if (!x) {
                        return std::move(x).error();
                    }
                    e.value = *x;
                    return {};
                }
                auto s = r.read_string();
                if (!s) {
                    return std::move(s).error();
                }
                e.text = *s;
                return {};
            });
        });
        if (!action) {
            return std::move(action).error();
        }
        e.action = *action;
        return {};
    });
    if (!status) {
        return std::move(status).error();
    }
    // Checks that nothing but white space follows the closing bracket. Without it, an entry
    // followed by a stray x would be accepted.
    if (auto end = r.finish(); !end) {
        return std::move(end).error();
    }
    return e;
}

TEST(JsonRecordReader, TaggedVariantsAndTuplesRead)
{
    auto e = read_entry(R"([{"Note": {"channel": 0, "note": 60}}, {"Numeric": [0, 0, 1]}])");
    ASSERT_TRUE(e) << e.error().to_string();
    EXPECT_EQ(e->event, 0u);
    EXPECT_EQ(e->number, 60);
    EXPECT_EQ(e->action, 0u);
    // The text holds the integer 1; a floating-point field takes it as 1.0.
    EXPECT_EQ(e->value, 1.0);

    // The members come in the opposite order to the declared one, with an unknown member between
    // them whose list must be skipped whole.
    e = read_entry(R"([{"Cc": {"controller": 7, "extra": [1], "channel": 1}}, {"String": [2, -1, "go"]}])");
    ASSERT_TRUE(e) << e.error().to_string();
    EXPECT_EQ(e->event, 1u);
    EXPECT_EQ(e->channel, 1);
    EXPECT_EQ(e->number, 7);
    EXPECT_EQ(e->deck, -1);
    EXPECT_EQ(e->text, "go");

    // Here the event is given as a plain list, and there are spaces around the elements.
    e = read_entry(R"([ {"Program": [2, 5]} , {"Numeric": [1, 2, 0.5]} ])");
    ASSERT_TRUE(e) << e.error().to_string();
    EXPECT_EQ(e->event, 2u);
    EXPECT_EQ(e->number, 5);
    EXPECT_EQ(e->value, 0.5);
}

TEST(JsonRecordReader, TaggedVariantAndTupleErrors)
{
    struct Case
    {
        std::string text;
        std::string error;
    };
    // The columns show when an error is found. A missing field is known at the closing brace,
    // column 22 in the third row, and a duplicate at the closing quote of the repeated key, column
    // 34. The object around a variant may hold one member, so a second one is refused. In the last
    // two rows a third element and a character after the entry give the same message, both at
    // column 44.
    const std::vector<Case> cases = {
        {"[]", "invalid length 0, expected a tuple of size 2 at line 1 column 2"},
        {R"([{"Note": {"channel": 0, "note": 60}}])",
         "invalid length 1, expected a tuple of size 2 at line 1 column 38"},
        {R"([{"Note": {"note": 60}}, {"Numeric": [0, 0, 1]}])",
         "missing field `channel` at line 1 column 22"},
        {R"([{"Note": {}}, 1])", "missing field `channel` at line 1 column 12"},
        {R"([{"Note": {"channel": 1, "channel": 2}}, 1])", "duplicate field `channel` at line 1 column 34"},
        {R"([{"Note": {"channel": 0, "note": 256}}, 1])",
         "invalid value: integer `256`, expected u8 at line 1 column 36"},
        {R"([{"Note": {"channel": 0, "note": -1}}, 1])",
         "invalid value: integer `-1`, expected u8 at line 1 column 35"},
        {R"([{"Note": {"channel": 0, "note": 60.0}}, 1])",
         "invalid type: floating point `60.0`, expected u8 at line 1 column 37"},
        {R"([{"Cc": [1]}, 1])",
         "invalid length 1, expected struct variant MidiInputEvents::Cc with 2 elements at line 1 column 11"},
        {R"([{"Knob": [1, 2]}, 1])",
         "unknown variant `Knob`, expected one of `Note`, `Cc`, `Program` at line 1 column 8"},
        {R"(["Note", 1])", "invalid type: unit variant, expected struct variant at line 1 column 9"},
        {R"([{"Note": [1, 2], "Cc": [1, 2]}, 1])", "expected value at line 1 column 16"},
        {R"([{"Note": [1, 2]}, {"Numeric": [0, 0]}])",
         "invalid length 2, expected tuple variant EventType::Numeric with 3 elements at line 1 column 37"},
        {R"([{"Note": [1, 2]}, {"Other": []}])",
         "unknown variant `Other`, expected `Numeric` or `String` at line 1 column 27"},
        {R"([{"Note": [1, 2]}, "Numeric"])",
         "invalid type: unit variant, expected tuple variant at line 1 column 29"},
        {R"([{"Note": [1, 2]}, {"String": [0, 0, 5]}])",
         "invalid type: integer `5`, expected a string at line 1 column 38"},
        {R"([{"Note": [1, 2]}, {"Numeric": [0, 0, 1]}, 3])", "trailing characters at line 1 column 44"},
        {R"([{"Note": [1, 2]}, {"Numeric": [0, 0, 1]}] x)", "trailing characters at line 1 column 44"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto e = read_entry(c.text);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().to_string(), c.error);
    }
}

TEST(JsonRecordReader, DeepNestingIsRefusedNotOverflowed)
{
    // The text opens with 200 brackets, so column 128 is the 128th of them: the reader stops there
    // and does not go down to the end.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    Reader r(deep);
    auto value = r.read_any();
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().to_string(), "recursion limit exceeded at line 1 column 128");

    // Skipped values of any depth are only checked for form.
    const std::string skipped = "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    // 100000 levels are far beyond the limit above. Skipping must neither count them against it
    // nor use a stack frame for each.
    Reader s(skipped);
    auto status = s.read_object("a map", [&](MapAccess& map) {
        // The callback has to consume the value of the member it is called for; skip_value does so
        // without building anything.
        return map.read_members([&](const std::string&) { return map.skip_value(); });
    });
    EXPECT_TRUE(status) << status.error().to_string();
}

TEST(JsonRecordReader, MessagesQuoteValuesAsADebugPrint)
{
    struct Case
    {
        Unexpected unexpected;
        std::string text;
    };
    const std::vector<Case> cases = {
        {Unexpected::string("plain caf\xc3\xa9"), "string \"plain caf\xc3\xa9\""},
        {Unexpected::string(std::string("\"\\\0\t\r\n", 6)), R"(string "\"\\\0\t\r\n")"},
        {Unexpected::string("\x01\x1f\x7f"), R"(string "\u{1}\u{1f}\u{7f}")"},
        // C1 controls (here U+0085) are left as they are, unlike in the MessagePack decode errors.
        {Unexpected::string("\xc2\x85"), "string \"\xc2\x85\""},
        {Unexpected::floating(3650.0), "floating point `3650.0`"},
        {Unexpected::floating(1e20), "floating point `100000000000000000000.0`"},
        {Unexpected::floating(-1.5e-7), "floating point `-0.00000015`"},
        {Unexpected::floating(std::numeric_limits<double>::infinity()), "floating point `inf`"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.unexpected.text, c.text);
    }
    // The same two bytes as in the table, U+0085 in UTF-8, but with escaping asked for.
    EXPECT_EQ(debug_quoted("\xc2\x85", C1Controls::kEscaped), R"("\u{85}")");

    // A JSON escape is decoded, then quoted again in the message.
    Reader r(R"("tab\there")");
    // The column counts characters of the source, not of the decoded string: with its quotes, and
    // the escape as two characters, the text is 11 long.
    auto n = r.read_u8();
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().to_string(), R"(invalid type: string "tab\there", expected u8 at line 1 column 11)");
}

TEST(JsonRecordReader, StringsDecodeEscapesAndRejectBadOnes)
{
    // The raw literal hands the backslashes to the reader untouched. The last two escapes are a
    // surrogate pair and must join into one code point, U+1F3B5, which takes four bytes in UTF-8.
    Reader ok(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83c\udfb5")");
    auto text = ok.read_string();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x8e\xb5");

    struct Case
    {
        std::string text;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {R"("\ud83c")", "unexpected end of hex escape at line 1 column 8"},
             {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
             {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
             {R"("\u12zz")", "invalid escape at line 1 column 7"},
             {"\"abc", "EOF while parsing a string at line 1 column 4"},
             {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
         }) {
        SCOPED_TRACE(c.text);
        Reader r(c.text);
        auto s = r.read_string();
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().to_string(), c.error);
    }
}

TEST(JsonRecordWriter, NumbersUseTheShortestRoundTripText)
{
    struct Case
    {
        double value;
        std::string text;
    };
    // The rows fix where the notation changes: 0.00001 is written out but 1e-6 is not, and 1e15 is
    // written out but 1e16 is not. Whole numbers written out keep .0, and negative zero keeps its
    // sign.
    for (const Case& c : std::vector<Case>{{0.0, "0.0"},
                                           {-0.0, "-0.0"},
                                           {1.0, "1.0"},
                                           {30.0, "30.0"},
                                           {0.1, "0.1"},
                                           {0.0001, "0.0001"},
                                           {0.00001, "0.00001"},
                                           {1e-6, "1e-6"},
                                           {1.5e-7, "1.5e-7"},
                                           {1e15, "1000000000000000.0"},
                                           {1e16, "1e16"},
                                           {1.25e17, "1.25e17"},
                                           {123.456, "123.456"},
                                           {-2.5, "-2.5"},
                                           {29.97, "29.97"}}) {
        EXPECT_EQ(format_f64(c.value), c.text) << c.value;
    }
    // JSON has no notation for NaN or infinity, so both are written as null.
    EXPECT_EQ(format_f64(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(format_f64(-std::numeric_limits<double>::infinity()), "null");

    struct FloatCase
    {
        float value;
        std::string text;
    };
    // The shortest digits must be found for the float itself. Widened to double, 0.8f is about
    // 0.800000012 and would come out with many more digits. The upper change of notation also
    // comes earlier than for double: 1e12 is written out, 1e13 is not.
    for (const FloatCase& c : std::vector<FloatCase>{{0.8f, "0.8"},
                                                     {0.1f, "0.1"},
                                                     {1.0f, "1.0"},
                                                     {-12.5f, "-12.5"},
                                                     {1e12f, "1000000000000.0"},
                                                     {1e13f, "1e13"},
                                                     {3.4028235e38f, "3.4028235e38"},
                                                     {1e-7f, "1e-7"}}) {
        EXPECT_EQ(format_f32(c.value), c.text) << c.value;
    }
}

TEST(JsonRecordWriter, PrettyFormNestsWithTwoSpaces)
{
    // The caller gives structure and values only; commas, line breaks and indentation come from
    // the writer.
    Writer w;
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.unsigned_integer(1);
    // An empty object stays on one line as {}, and so does the empty array below as [].
    w.begin_object();
    w.end_object();
    w.end_array();
    w.key("b");
    w.begin_array();
    w.end_array();
    w.key("c\n");
    w.string("x\"\x1f");
    w.end_object();
    EXPECT_EQ(w.text(), "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": [],\n  \"c\\n\": \"x\\\"\\u001f\"\n}");
}

} // namespace
} // namespace qm::json_record
