// The NML reader on small documents: what it reads, what it refuses, and xmllint's word on the same
// bytes (every document refused as not well-formed is refused by xmllint too; every other is accepted).
#include "project/nml/nml_import.hpp"
#include "project/nml/nml_reader.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace qm::project::nml {
namespace {

using test::TempDir;
using test::write_text;

// Each value sets two expectations: the reader succeeds just for kReads, and xmllint fails just
// for kNotWellFormed. kBreaksNml is therefore the one where the two differ, the reader refusing
// what xmllint accepts.
enum class Verdict
{
    kReads,
    kNotWellFormed, // not XML: xmllint refuses it too
    kBreaksNml,     // well-formed XML whose fields break the records' rules
};

struct Fixture
{
    std::string name;
    std::string bytes;
    Verdict verdict;
    // Runs after a successful read. Left out, it is an empty function, which tests as false and is
    // skipped.
    std::function<void(const RawNml&)> check = {};
};

std::string collection(const std::string& inner)
{
    // ENTRIES stays 1 whatever is inside; a case with three entries still expects three, so the
    // stated number doesn't limit what is read.
    return "<NML VERSION=\"19\"><COLLECTION ENTRIES=\"1\">" + inner + "</COLLECTION></NML>";
}

// One ENTRY with the given attributes and content.
std::string entry(const std::string& attributes, const std::string& content = {})
{
    return collection("<ENTRY " + attributes + ">" + content + "</ENTRY>");
}

std::string playlists(const std::string& inner)
{
    return "<NML VERSION=\"19\"><PLAYLISTS>" + inner + "</PLAYLISTS></NML>";
}

const RawEntry& first_entry(const RawNml& nml)
{
    // value() and at() throw when the collection or the entry is missing, so such a case fails
    // instead of reading past the end. The reference points into nml and lives as long as it does.
    return nml.collection.value().entries.at(0);
}

std::vector<Fixture> fixtures()
{
    // This helper and the two after it wrap one element in an otherwise empty entry, so that a
    // refusal can come just from the attributes given.
    const auto info = [](const std::string& attributes) { return entry("", "<INFO " + attributes + "/>"); };
    const auto tempo = [](const std::string& attributes) { return entry("", "<TEMPO " + attributes + "/>"); };
    const auto cue = [](const std::string& attributes) { return entry("", "<CUE_V2 " + attributes + "/>"); };
    const auto bpm_is = [](double expected) {
        // The returned check runs after bpm_is has returned, so it has to hold its own copy of the
        // number.
        return [expected](const RawNml& nml) {
            const double bpm = first_entry(nml).tempo.value().bpm.value();
            // NaN is not equal even to itself, so it needs its own test. Infinity compares
            // normally, which serves the case of 1e400, a number too large for a double.
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(bpm));
            } else {
                EXPECT_EQ(bpm, expected);
            }
        };
    };
    // Names match exactly in case and without their prefix. A single field given twice is refused,
    // and the elements of a list must follow one another: ENTRY, ENTRY, OTHER reads, but ENTRY,
    // OTHER, ENTRY breaks the rules, as does text between two of them. White space between them is
    // allowed.
    return {
        // The document and its root.
        {"root without collection or playlists", "<NML VERSION='19'/>", Verdict::kReads,
         [](const RawNml& nml) {
             EXPECT_EQ(nml.version, "19");
             // Absent parts stay unset and don't make the read fail.
             EXPECT_FALSE(nml.collection);
             EXPECT_FALSE(nml.playlists);
         }},
        {"any root name, declaration and comments passed over",
         "<?xml version='1.0' encoding='UTF-8'?>\n<!-- c --><?pi x?><TRAKTOR><COLLECTION/></TRAKTOR>\n",
         Verdict::kReads, [](const RawNml& nml) { EXPECT_TRUE(nml.collection->entries.empty()); }},
        {"byte-order mark", "\xEF\xBB\xBF<NML VERSION='19'/>", Verdict::kReads},
        {"declaration and comments only", "<?xml version='1.0'?><!-- only -->", Verdict::kNotWellFormed},
        {"empty file", "", Verdict::kNotWellFormed},
        {"not XML", "Artist - Title\n", Verdict::kNotWellFormed},
        {"text before the root", "x<NML/>", Verdict::kNotWellFormed},
        {"text after the root", "<NML/>x", Verdict::kNotWellFormed},
        {"second root element", "<NML/><NML/>", Verdict::kNotWellFormed},
        {"unclosed element", "<NML><COLLECTION>", Verdict::kNotWellFormed},
        {"end tag that does not match", "<NML><COLLECTION></NML></COLLECTION>", Verdict::kNotWellFormed},
        {"document ending inside an entry", "<NML><COLLECTION><ENTRY TITLE='a'>", Verdict::kNotWellFormed},
        {"Latin-1 bytes", entry("TITLE='Caf\xE9'"), Verdict::kNotWellFormed},
        {"NUL byte", std::string("<NML>\0</NML>", 12), Verdict::kNotWellFormed},
        {"control character", "<NML>\x01</NML>", Verdict::kNotWellFormed},
        {"duplicate attribute", entry("TITLE='a' TITLE='b'"), Verdict::kNotWellFormed},
        {"duplicate attribute no field names", entry("X='a' X='a'"), Verdict::kNotWellFormed},
        {"'<' in an attribute value", entry("TITLE='a<b'"), Verdict::kNotWellFormed},

        // Text values and references.
        {"entities and character references",
         entry("TITLE='Rock &amp; Roll &lt;&gt;&apos;&quot; &#65;&#x42;&#xe9;'"), Verdict::kReads,
         [](const RawNml& nml) { EXPECT_EQ(first_entry(nml).title, "Rock & Roll <>'\" AB\xC3\xA9"); }},
        {"spaces kept, tab kept, empty present", entry("TITLE=' A\tB ' ARTIST=''"), Verdict::kReads,
         [](const RawNml& nml) {
             // The XML standard turns a literal tab in an attribute value into a space; this
             // reader keeps the tab as written.
             EXPECT_EQ(first_entry(nml).title, " A\tB ");
             // An attribute present but empty gives an empty string, while an absent one stays
             // unset, as the next line shows.
             EXPECT_EQ(first_entry(nml).artist, "");
             EXPECT_FALSE(first_entry(nml).modified_date);
         }},
        {"unknown entity", entry("TITLE='a &nbsp; b'"), Verdict::kNotWellFormed},
        {"unknown entity in an ignored attribute", entry("X='&foo;'"), Verdict::kNotWellFormed},
        {"unknown entity in text", collection("<ENTRY>&foo;</ENTRY>"), Verdict::kNotWellFormed},
        {"lone ampersand", entry("TITLE='a & b'"), Verdict::kNotWellFormed},
        {"reference to no XML character", entry("TITLE='&#0;'"), Verdict::kNotWellFormed},
        {"reference beyond Unicode", entry("TITLE='&#x110000;'"), Verdict::kNotWellFormed},

        // Names and prefixes.
        {"prefixed elements and attributes",
         "<NML xmlns:x='urn:x' xmlns:y='urn:y'><x:PLAYLISTS><x:NODE y:TYPE='PLAYLIST'/>"
         "</x:PLAYLISTS></NML>",
         Verdict::kReads, [](const RawNml& nml) { EXPECT_EQ(nml.playlists->node->type, "PLAYLIST"); }},
        {"xmlns and xml: attributes name no field",
         playlists("<NODE xmlns:TYPE='urn:t' xml:lang='en' TYPE='FOLDER'><PLAYLIST xmlns='urn:p' "
                   "UUID='u'/></NODE>"),
         Verdict::kReads,
         [](const RawNml& nml) {
             // xmlns:TYPE declares a prefix and is not a TYPE. Were it counted, the node would
             // have the field twice and be refused, as in the next fixture.
             EXPECT_EQ(nml.playlists->node->type, "FOLDER");
             EXPECT_EQ(nml.playlists->node->playlist->uuid, "u");
         }},
        {"one field under two prefixes",
         playlists("<NODE xmlns:a='urn:a' xmlns:b='urn:b' a:TYPE='x' b:TYPE='y'/>"), Verdict::kBreaksNml},
        {"a BPM child sets no field", entry("", "<TEMPO><BPM>120</BPM></TEMPO>"), Verdict::kReads,
         [](const RawNml& nml) { EXPECT_FALSE(first_entry(nml).tempo->bpm); }},
        {"collection with attributes only", collection(""), Verdict::kReads,
         [](const RawNml& nml) { EXPECT_TRUE(nml.collection->entries.empty()); }},
        {"names are case-sensitive", tempo("bpm='120'"), Verdict::kReads,
         [](const RawNml& nml) { EXPECT_FALSE(first_entry(nml).tempo->bpm); }},

        // Single fields, lists and runs.
        {"empty entry", collection("<ENTRY/>"), Verdict::kReads,
         [](const RawNml& nml) {
             const RawEntry& e = first_entry(nml);
             // One field that is set makes the whole expression true, so this checks them
             // together.
             EXPECT_FALSE(e.title || e.artist || e.location || e.album || e.info || e.tempo || e.musical_key);
             EXPECT_TRUE(e.cues.empty());
         }},
        {"entries parted by white space",
         collection("<ENTRY TITLE='1'/>\n  <ENTRY TITLE='2'/>\t<ENTRY TITLE='3'/>"), Verdict::kReads,
         [](const RawNml& nml) {
             // Must come before the index below: on a wrong size it leaves this check, and entry 2
             // is not touched.
             ASSERT_EQ(nml.collection->entries.size(), 3U);
             EXPECT_EQ(nml.collection->entries[2].title, "3");
         }},
        {"ENTRY, ENTRY, other element", collection("<ENTRY/><ENTRY/><OTHER><ENTRY/></OTHER>"),
         Verdict::kReads, [](const RawNml& nml) { EXPECT_EQ(nml.collection->entries.size(), 2U); }},
        {"ENTRY, other element, ENTRY", collection("<ENTRY/><OTHER/><ENTRY/>"), Verdict::kBreaksNml},
        {"text between ENTRY elements", collection("<ENTRY/> x <ENTRY/>"), Verdict::kBreaksNml},
        {"two identical entries both kept",
         collection("<ENTRY><LOCATION FILE='a'/></ENTRY><ENTRY><LOCATION FILE='a'/></ENTRY>"),
         Verdict::kReads, [](const RawNml& nml) { EXPECT_EQ(nml.collection->entries.size(), 2U); }},
        {"two LOCATION", entry("", "<LOCATION FILE='a'/><LOCATION FILE='b'/>"), Verdict::kBreaksNml},
        {"two ALBUM", entry("", "<ALBUM/><ALBUM/>"), Verdict::kBreaksNml},
        {"two INFO", entry("", "<INFO/><INFO/>"), Verdict::kBreaksNml},
        {"entry fields from the right places",
         entry("LOCATION='x' TITLE='T'",
               "<TITLE>no</TITLE><LOCATION DIR='/:d/:' FILE='f.mp3' VOLUME='V' OTHER='o'><x/></LOCATION>"
               "<ALBUM TRACK='07'/><MUSICAL_KEY VALUE='21'/>"),
         Verdict::kReads,
         [](const RawNml& nml) {
             const RawEntry& e = first_entry(nml);
             // The entry holds decoys: a TITLE element and a LOCATION attribute. The title must
             // come from the attribute, and the location from the child element.
             EXPECT_EQ(e.title, "T");
             EXPECT_EQ(e.location->dir, "/:d/:");
             EXPECT_EQ(e.location->file, "f.mp3");
             EXPECT_EQ(e.location->volume, "V");
             EXPECT_FALSE(e.album->title);
             // Kept as text, so the leading zero survives.
             EXPECT_EQ(e.album->track, "07");
             EXPECT_EQ(e.musical_key->value, "21");
         }},
        {"three cues, one with a child",
         entry("", "<CUE_V2 NAME='a'/> <CUE_V2 NAME='b'><GRID BPM='1'/></CUE_V2><CUE_V2 HOTCUE='-1'/>"),
         Verdict::kReads,
         [](const RawNml& nml) {
             const auto& cues = first_entry(nml).cues;
             ASSERT_EQ(cues.size(), 3U);
             // The GRID child inside this cue is passed over and doesn't end the run of cues.
             EXPECT_EQ(cues[1].name, "b");
             EXPECT_EQ(cues[2].hotcue, -1);
         }},
        {"CUE_V2, INFO, CUE_V2", entry("", "<CUE_V2/><INFO/><CUE_V2/>"), Verdict::kBreaksNml},
        {"two NODE under PLAYLISTS", playlists("<NODE/><NODE/>"), Verdict::kBreaksNml},
        {"two PLAYLIST in a NODE", playlists("<NODE><PLAYLIST/><PLAYLIST/></NODE>"), Verdict::kBreaksNml},
        {"playlist tree",
         playlists("<NODE TYPE='FOLDER' NAME='$ROOT'><SUBNODES COUNT='2'><NODE NAME='a'><SUBNODES/></NODE>"
                   "<NODE NAME='b'/></SUBNODES></NODE>"),
         Verdict::kReads,
         [](const RawNml& nml) {
             const auto& children = nml.playlists->node->subnodes->nodes;
             ASSERT_EQ(children.size(), 2U);
             EXPECT_EQ(children[0].name, "a");
             // An empty SUBNODES element is present with no nodes; the sibling without one has the
             // field unset.
             EXPECT_TRUE(children[0].subnodes->nodes.empty());
             EXPECT_FALSE(children[1].subnodes);
         }},
        {"playlist entries and keys",
         playlists("<NODE TYPE='PLAYLIST'><PLAYLIST UUID='u'><ENTRY/><ENTRY><PRIMARYKEY KEY=''/>"
                   "</ENTRY><ENTRY><PRIMARYKEY TYPE='TRACK' KEY='V/:a &amp; b'/></ENTRY></PLAYLIST></NODE>"),
         Verdict::kReads,
         [](const RawNml& nml) {
             const auto& entries = nml.playlists->node->playlist->entries;
             ASSERT_EQ(entries.size(), 3U);
             // No PRIMARYKEY and an empty KEY must stay apart: the import drops the first kind of
             // entry and looks up the second.
             EXPECT_FALSE(entries[0].primary_key);
             EXPECT_EQ(entries[1].primary_key->key, "");
             // The key is decoded like other text, so "&amp;" becomes "&" before it is compared
             // with the collection's keys.
             EXPECT_EQ(entries[2].primary_key->key, "V/:a & b");
         }},
        {"NODE inside an unknown element is not read", playlists("<OTHER><NODE/></OTHER>"), Verdict::kReads,
         [](const RawNml& nml) { EXPECT_FALSE(nml.playlists->node); }},

        // Numbers, from the value as written.
        {"integers",
         info("BITRATE=' 320 ' RANKING='4294967295' FILESIZE='4294967296' PLAYTIME='+007' FLAGS='12'"),
         Verdict::kReads,
         [](const RawNml& nml) {
             const RawInfo& i = first_entry(nml).info.value();
             // Plain spaces around the digits are dropped, but the digits must stand there as
             // written: "&#51;20" would decode to 320 and is refused.
             EXPECT_EQ(i.bitrate, 320U);
             EXPECT_EQ(i.ranking, 4294967295U);
             // One more than 32 bits can hold. It fits here because the file size is a 64-bit
             // field; the same number in RANKING is refused.
             EXPECT_EQ(i.filesize, 4294967296ULL);
             // A plus sign and leading zeros are accepted, and the number is read in base ten.
             EXPECT_EQ(i.playtime, 7U);
             // Stays text although it looks like a number.
             EXPECT_EQ(i.flags, "12");
             EXPECT_FALSE(i.genre);
         }},
        {"empty INFO", info(""), Verdict::kReads,
         [](const RawNml& nml) { EXPECT_FALSE(first_entry(nml).info->bitrate); }},
        {"signed integers", cue("HOTCUE='-1' DISPL_ORDER='+3' TYPE='0' REPEATS='-2147483648'"),
         Verdict::kReads,
         [](const RawNml& nml) {
             const RawCue& c = first_entry(nml).cues.at(0);
             EXPECT_EQ(c.hotcue, -1);
             EXPECT_EQ(c.displ_order, 3);
             // The lowest 32-bit value. Its digits without the sign, 2147483648, don't fit the
             // type, so reading them first and negating afterwards would fail here.
             EXPECT_EQ(c.repeats, std::numeric_limits<std::int32_t>::min());
         }},
        {"BPM plain", tempo("BPM='128.000000' BPM_QUALITY='100'"), Verdict::kReads, bpm_is(128.0)},
        {"BPM exponent", tempo("BPM='1.28e2'"), Verdict::kReads, bpm_is(128.0)},
        {"BPM NaN", tempo("BPM='NaN'"), Verdict::kReads, bpm_is(std::numeric_limits<double>::quiet_NaN())},
        {"BPM -Infinity", tempo("BPM='-Infinity'"), Verdict::kReads,
         bpm_is(-std::numeric_limits<double>::infinity())},
        {"BPM too large", tempo("BPM='1e400'"), Verdict::kReads,
         bpm_is(std::numeric_limits<double>::infinity())},
        {"BPM with a reference to a newline", tempo("BPM='&#10;128'"), Verdict::kBreaksNml},
        {"BITRATE empty", info("BITRATE=''"), Verdict::kBreaksNml},
        {"BITRATE negative", info("BITRATE='-1'"), Verdict::kBreaksNml},
        {"BITRATE spelt with a reference", info("BITRATE='&#51;20'"), Verdict::kBreaksNml},
        {"RANKING beyond 32 bits", info("RANKING='4294967296'"), Verdict::kBreaksNml},
        {"DISPL_ORDER with a fraction", cue("DISPL_ORDER='3.0'"), Verdict::kBreaksNml},
        {"HOTCUE lone sign", cue("HOTCUE='-'"), Verdict::kBreaksNml},
        {"BPM with a comma", tempo("BPM='128,5'"), Verdict::kBreaksNml},
        {"BPM a lone point", tempo("BPM='.'"), Verdict::kBreaksNml},
        {"number in an ignored attribute", tempo("BPMX='x'"), Verdict::kReads},
    };
}

TEST(NmlReader, FixturesReadOrFailAndAgreeWithXmllint)
{
    const TempDir dir;
    int index = 0;
    for (const Fixture& fixture : fixtures()) {
        SCOPED_TRACE(fixture.name);
        // Files are numbered because the fixture names hold quotes, commas and "<"; the trace
        // above still gives the readable name.
        const auto path = dir.path() / ("fixture" + std::to_string(index++) + ".nml");
        // Both readers get the same file, so a difference between them can't come from the bytes.
        write_text(path, fixture.bytes);
        const auto read = read_nml_file(path);
        // Stops the test at the first wrong verdict; the reader's own message is printed when it
        // refused.
        ASSERT_EQ(read.has_value(), fixture.verdict == Verdict::kReads) << (read ? "" : read.error());
        if (read && fixture.check) {
            fixture.check(*read);
        }
        // --noout keeps the document from being printed and --nonet forbids fetching anything;
        // what counts is the exit code.
        const auto xmllint = test::run_to_end({"xmllint", "--noout", "--nonet", path.string()});
        // A machine without xmllint fails the test and doesn't skip it, as the comparison would
        // otherwise be lost unnoticed.
        ASSERT_TRUE(xmllint.has_value()) << "xmllint (libxml2-utils) did not run";
        // Equal just when xmllint accepts the kReads and kBreaksNml fixtures and refuses the
        // others.
        EXPECT_EQ(xmllint->exit_code == 0, fixture.verdict != Verdict::kNotWellFormed)
            << "xmllint exit " << xmllint->exit_code;
    }
}

TEST(NmlReader, DecodesOnlyTheKnownReferences)
{
    struct Case
    {
        std::string raw;
        // Unset means the text must be refused as a whole, with no partly decoded result.
        std::optional<std::string> text;
    };
    // Decoding runs once: "&amp;amp;" gives "&amp;", not "&". Hexadecimal 1F600 and decimal 128512
    // are the same character, four bytes in UTF-8. D800 is a surrogate and no XML character. The
    // names and the x of a hexadecimal reference must be lower case, and the semicolon is
    // required.
    const std::vector<Case> cases = {
        {"", ""},
        {"plain", "plain"},
        {"&amp;amp;", "&amp;"},
        {"&#x1F600;&#128512;", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
        {"&#xD800;", std::nullopt},
        {"&#X41;", std::nullopt},
        {"&#;", std::nullopt},
        {"&#x;", std::nullopt},
        {"&amp", std::nullopt},
        {"&AMP;", std::nullopt},
        {"a&", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto decoded = decode_xml_text(c.raw);
        // Settles whether there is a text at all before either side is dereferenced below.
        ASSERT_EQ(decoded.has_value(), c.text.has_value());
        if (decoded) {
            EXPECT_EQ(*decoded, *c.text);
        }
    }
}

// pugixml and xmllint both stop at a NUL; what follows it must not go unread.
TEST(NmlReader, RefusesANulWhereParsersStopReading)
{
    // The length is given because a plain literal would end at the NUL: 6 bytes of root, the NUL
    // and 2 bytes after it make 9. What stands before the NUL would read by itself.
    EXPECT_FALSE(read_nml_document(std::string("<NML/>\0<x", 9)));
    // The counterpart: a newline after the root is fine, so the refusal above is not about any
    // byte that follows it.
    EXPECT_TRUE(read_nml_document("<NML/>\n"));
}

} // namespace
} // namespace qm::project::nml
