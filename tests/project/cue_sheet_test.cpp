// The "cuelist" sheet and the cue list file imports.
#include "project/cue_sheet.hpp"

#include "project/list_files.hpp"
#include "project_test_support.hpp"
#include "support/child_process.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>

namespace qm::project {
namespace {

using namespace test;

// The list many tests here start from. "Intro" holds id 2 at 1.25 and then id 0 at 12.5, and
// "Outro" holds id 1 at 3, so cue_ids gives 2, 0, 1 and the next id is 3. Tests that expect a next
// id of 3 or name "Outro" id 1 depend on this order of adding.
CueList two_tracks()
{
    CueList list;
    list.add_cue("Intro", 12.5, 32);
    list.add_cue("Outro", 3, 8);
    list.add_cue("Intro", 1.25, 4);
    // Id 0 is the first cue added, although the later cue at 1.25 now stands ahead of it.
    list.set_cue_label("Intro", 0, "drop, \"big\"");
    list.set_cue_beat_sync("Outro", 1, true);
    return list;
}

TEST(CueSheet, WritesHeaderAndOneRowPerCueInArrivalAndTimeOrder)
{
    const sheets::Sheet sheet = make_cuelist_sheet(two_tracks());
    // An empty label is written as an empty text cell rather than left out, and a beat flag of
    // false is written too, so a row has all six cells. The id column shows that rows follow the
    // time order and not the ids: 2, 0, 1.
    const sheets::Sheet expected = make_sheet("cuelist", {{0, 0, text("Track")},
                                                          {0, 1, text("Time")},
                                                          {0, 2, text("Beatgrid")},
                                                          {0, 3, text("Label")},
                                                          {0, 4, text("Beat")},
                                                          {0, 5, text("Id")},
                                                          {1, 0, text("Intro")},
                                                          {1, 1, number(1.25)},
                                                          {1, 2, number(4)},
                                                          {1, 3, text("")},
                                                          {1, 4, Cell::make_boolean(false)},
                                                          {1, 5, number(2)},
                                                          {2, 0, text("Intro")},
                                                          {2, 1, number(12.5)},
                                                          {2, 2, number(32)},
                                                          {2, 3, text("drop, \"big\"")},
                                                          {2, 4, Cell::make_boolean(false)},
                                                          {2, 5, number(0)},
                                                          {3, 0, text("Outro")},
                                                          {3, 1, number(3)},
                                                          {3, 2, number(8)},
                                                          {3, 3, text("")},
                                                          {3, 4, Cell::make_boolean(true)},
                                                          {3, 5, number(1)}});
    EXPECT_EQ(sheet.cells, expected.cells);
}

TEST(CueSheet, RoundTripsThroughTheWorkbook)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    CueList list = two_tracks();
    // This cue takes id 3 and the one in "Gone" takes id 4, which is the id removed below.
    list.add_cue("", 1, 1);     // an empty title is not read back
    list.add_cue("Gone", 1, 1); // a track emptied writes no rows
    list.remove_cue("Gone", 4);
    ASSERT_TRUE(save_cuelist_sheet(list, path));
    const CueList loaded = load_cuelist_sheet(path);
    EXPECT_EQ(loaded.track_order(), (std::vector<std::string>{"Intro", "Outro"}));
    EXPECT_EQ(*loaded.cues_for_track("Intro"), *list.cues_for_track("Intro"));
    EXPECT_EQ(*loaded.cues_for_track("Outro"), *list.cues_for_track("Outro"));
    // The saved list had counted up to 5, but the counter is not stored: it is worked out from the
    // ids read back, of which 2 is the largest.
    EXPECT_EQ(loaded.next_cue_id(), 3u);

    const auto empty_path = dir.path() / "empty.ods";
    ASSERT_TRUE(save_cuelist_sheet(CueList{}, empty_path));
    auto book = sheets::read_workbook_file(empty_path);
    ASSERT_TRUE(book);
    // An empty list still writes its sheet with the header in row 0, so a later load finds a cue
    // list without cues.
    EXPECT_EQ(book->find_sheet("cuelist")->last_row(), 0u);
    EXPECT_TRUE(load_cuelist_sheet(empty_path).track_order().empty());
    EXPECT_EQ(load_cuelist_sheet(empty_path).next_cue_id(), 0u);
    // A missing file loads as an empty list, with no error for the caller to handle.
    EXPECT_TRUE(load_cuelist_sheet(dir.path() / "missing.ods").track_order().empty());
}

TEST(CueSheet, ReadsCellsByKind)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<At> row;         // cells of row 1, under a header row
        std::optional<Cue> expected; // none: the row is skipped
    };
    // The title decides whether a row counts: it has to be non-empty plain text. In the other
    // columns a cell of the wrong kind reads as 0, empty or false and the row stays. Ids are cut
    // to a whole number and held within 32 unsigned bits, so 3.9 gives 3, -2 gives 0 and 5e9 gives
    // 4294967295. NaN gives 0. In C++ a plain cast of an out-of-range double or NaN to an integer
    // is undefined, so these cases need handling before the conversion.
    const std::vector<Case> cases = {
        {"all kinds as written",
         {{1, 0, text("T")},
          {1, 1, number(2)},
          {1, 2, number(3)},
          {1, 3, text("L")},
          {1, 4, Cell::make_boolean(true)},
          {1, 5, number(9)}},
         Cue{"L", 2, 3, 9, true}},
        {"numeric title", {{1, 0, number(1999)}, {1, 1, number(2)}}, std::nullopt},
        {"empty title", {{1, 0, text("")}, {1, 1, number(2)}}, std::nullopt},
        {"rich text title", {{1, 0, make_cell(CellKind::kRichText, 0, "T")}}, std::nullopt},
        {"a typed 1:30 reads 0",
         {{1, 0, text("T")}, {1, 1, make_cell(CellKind::kTime, 0, "PT00H01M30S")}},
         Cue{"", 0, 0, 0, false}},
        {"percentage and currency are numbers",
         {{1, 0, text("T")},
          {1, 1, make_cell(CellKind::kPercentage, 0.5)},
          {1, 2, make_cell(CellKind::kCurrency, 12.5, "EUR")}},
         Cue{"", 0.5, 12.5, 0, false}},
        {"text in number columns reads 0",
         {{1, 0, text("T")}, {1, 1, text("12")}, {1, 5, text("4")}},
         Cue{"", 0, 0, 0, false}},
        {"label not text", {{1, 0, text("T")}, {1, 3, number(5)}}, Cue{"", 0, 0, 0, false}},
        {"beat not boolean", {{1, 0, text("T")}, {1, 4, number(1)}}, Cue{"", 0, 0, 0, false}},
        {"id truncated", {{1, 0, text("T")}, {1, 5, number(3.9)}}, Cue{"", 0, 0, 3, false}},
        {"id negative", {{1, 0, text("T")}, {1, 5, number(-2)}}, Cue{"", 0, 0, 0, false}},
        {"id too large", {{1, 0, text("T")}, {1, 5, number(5e9)}}, Cue{"", 0, 0, 4294967295u, false}},
        {"id NaN", {{1, 0, text("T")}, {1, 5, number(nan)}}, Cue{"", 0, 0, 0, false}},
    };
    for (const auto& c : cases) {
        // "Track" in the first cell marks row 0 as a header; the case's own cells are all in row
        // 1.
        std::vector<At> cells = {{0, 0, text("Track")}};
        cells.insert(cells.end(), c.row.begin(), c.row.end());
        const CueList list = read_cuelist_sheet(make_sheet("cuelist", cells));
        if (!c.expected) {
            EXPECT_TRUE(list.track_order().empty()) << c.name;
            // A skipped row creates no track, so the checks below would have no cue to look at.
            continue;
        }
        ASSERT_NE(list.cues_for_track("T"), nullptr) << c.name;
        EXPECT_EQ(list.cues_for_track("T")->at(0), *c.expected) << c.name;
    }
}

TEST(CueSheet, HeaderIdsAndRowOrder)
{
    // Without "Track" in A1 the first row is data.
    const CueList no_header = read_cuelist_sheet(
        make_sheet("cuelist", {{0, 0, text("A")}, {0, 1, number(1)}, {1, 0, text("B")}, {1, 1, number(2)}}));
    // Row 0 became track "A" and was not dropped as a header.
    EXPECT_EQ(no_header.track_order(), (std::vector<std::string>{"A", "B"}));

    // Ids 3, 7 and 5 give 8 next; equal times keep their row order after the sort.
    const CueList ids = read_cuelist_sheet(make_sheet("cuelist", {{0, 0, text("Track")},
                                                                  {1, 0, text("T")},
                                                                  {1, 1, number(5)},
                                                                  {1, 5, number(3)},
                                                                  {2, 0, text("T")},
                                                                  {2, 1, number(1)},
                                                                  {2, 5, number(7)},
                                                                  {3, 0, text("T")},
                                                                  {3, 1, number(5)},
                                                                  {3, 5, number(5)},
                                                                  {900000000, 3, text("stray")}}));
    // The counter follows the largest id, 7, and not the last row's 5, which would have given 6.
    // The stray cell in row 900000000 has no title and adds no cue; a reader that stepped through
    // every row number up to it would take very long.
    EXPECT_EQ(ids.next_cue_id(), 8u);
    std::vector<std::uint32_t> order;
    for (const Cue& cue : *ids.cues_for_track("T")) {
        order.push_back(cue.id);
    }
    // Id 7 at time 1 comes first. Ids 3 and 5 share time 5, and 3 stands in the earlier row.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{7, 3, 5}));

    // Without an Id column every cue is 0 and the next id 1.
    const CueList no_ids = read_cuelist_sheet(
        make_sheet("cuelist", {{0, 0, text("Track")}, {1, 0, text("T")}, {2, 0, text("U")}}));
    // Ids may repeat across tracks as well: both cues keep 0, and neither is given a new number.
    EXPECT_EQ(no_ids.cue_ids(), (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(no_ids.next_cue_id(), 1u);
}

TEST(CueSheet, SaveKeepsOtherSheetsAndNeverOverwritesAnUnreadableFile)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    // Two sheets named "cuelist", written by python3-odf (our writer never makes two).
    const auto run = qm::test::run_to_end(
        {"/usr/bin/python3", "-c",
         "import sys\n"
         "from odf.opendocument import OpenDocumentSpreadsheet\n"
         "from odf.table import Table, TableRow, TableCell\n"
         "from odf.text import P\n"
         "doc = OpenDocumentSpreadsheet()\n"
         "for name, first in [('cuelist', 'older'), ('setlist', 'Track'), ('meta', 'm'), ('cuelist', "
         "'second'),"
         " ('scripts', 's')]:\n"
         "    t = Table(name=name); r = TableRow(); c = TableCell(valuetype='string')\n"
         "    c.addElement(P(text=first)); r.addElement(c); t.addElement(r); doc.spreadsheet.addElement(t)\n"
         "doc.save(sys.argv[1])\n",
         path.string()},
        dir.path() / "odf.log", std::chrono::seconds(60));
    // The steps below need the two-sheet workbook, so a failed python run ends the test here and
    // prints its log.
    ASSERT_TRUE(run && run->exit_code == 0) << read_text(dir.path() / "odf.log");
    ASSERT_TRUE(save_cuelist_sheet(two_tracks(), path));
    // The file started as cuelist, setlist, meta, cuelist, scripts. Saving took out the first
    // "cuelist" and put the new one at the end; the second old one stayed where it was.
    EXPECT_EQ(sheet_names(path),
              (std::vector<std::string>{"setlist", "meta", "cuelist", "scripts", "cuelist"}));
    // The older "cuelist" now comes first and is the one read.
    EXPECT_EQ(load_cuelist_sheet(path).track_order(), (std::vector<std::string>{"second"}));

    const auto junk = dir.path() / "junk.ods";
    write_text(junk, "not a workbook");
    // Saving over an existing file has to read it first in order to keep its other sheets. When
    // that fails the save is refused, since writing anyway would lose whatever the file held. A
    // path with no file yet is different: there the save creates the workbook, as the round trip
    // test does.
    EXPECT_FALSE(save_cuelist_sheet(two_tracks(), junk));
    EXPECT_EQ(read_text(junk), "not a workbook");
}

TEST(CueSheet, ImportChoosesByCaseSensitiveExtension)
{
    TempDir dir;
    // The content is a valid cue list, so the capital letters of the extension are the one reason
    // to refuse it.
    write_text(dir.path() / "list.CSV", "Track,Time,Beat,Label,Beat,Id\nT,1,0,,false,4\n");
    write_text(dir.path() / "cuelist", "x");
    // For std::filesystem a name that is just a dot and letters has no extension, which is why the
    // expected message ends in nothing.
    write_text(dir.path() / ".csv", "x");
    write_text(dir.path() / "bad.ods", "not a workbook");
    std::filesystem::create_directory(dir.path() / "folder.csv");
    // Five fields are enough for a cue, but this record has fewer than its six-field header. In
    // the four-field file below, record and header agree and the record is still too short for a
    // cue.
    write_text(dir.path() / "five-fields.csv", "a,b,c,d,e,f\nT,1,2,x,true\n");
    write_text(dir.path() / "four-fields.csv", "a,b,c,d\nT,1,2,x\n");
    // A lone CR ends a record: the rest of the line is a record of its own, without a track.
    write_text(dir.path() / "no-track.csv", "a,b,c,d,e,f\nT,1,4\r,x,true,g,2,5\n");
    static constexpr char kPicture[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR,\x01\x02\n\xff\xfe,x\n";
    // The data contains zero bytes, so the length is passed explicitly, less the literal's closing
    // zero; built from the bare pointer, the string would end at the first of them.
    write_text(dir.path() / "picture.csv", std::string(kPicture, sizeof(kPicture) - 1));
    write_sheets(dir.path() / "notes.ods", {make_sheet("notes", {{0, 0, text("x")}})});
    {
        std::ofstream huge(dir.path() / "huge.csv", std::ios::binary);
        // Seeking to the limit and writing one byte gives a file of 67108865 bytes, one more than
        // allowed, without writing the 64 MiB in front of it.
        huge.seekp(std::streamoff{kMaxCsvListBytes});
        huge.put('\n');
    }
    struct Case
    {
        const char* file;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"list.CSV", "Unsupported file extension: CSV"},
        {"cuelist", "Unsupported file extension: "},
        {".csv", "Unsupported file extension: "},
        {"notes.txt", "Unsupported file extension: txt"},
        {"missing.csv", "Failed to open file: "}, // and the reason
        {"folder.csv", "Failed to open file: "},  // and the reason
        {"bad.ods", "Failed to open file: "},     // and the reason
        {"missing.ods", "Failed to open file: "}, // and the reason
        // A file that yields no cue would replace the user's list with nothing.
        {"five-fields.csv",
         "No valid cue in the file (1 records left out: line 2: found record with 5 fields, "
         "but the header has 6 fields)"},
        {"four-fields.csv", "No valid cue in the file (1 records left out: line 2: 4 fields, a cue needs 5)"},
        {"no-track.csv", "No valid cue in the file (2 records left out: line 2: found record with 3 fields, "
                         "but the header has "
                         "6 fields; line 3: no track title)"},
        {"picture.csv", "No valid cue in the file"},
        {"notes.ods", "No cuelist sheet in the file"},
        {"huge.csv", "Failed to open file: File larger than 67108864 bytes"},
    };
    for (const auto& c : cases) {
        SharedCueList shared;
        shared.manager = two_tracks();
        const auto result = import_cuelist_file(shared, dir.path() / c.file);
        ASSERT_FALSE(result) << c.file;
        const std::string expected = c.error;
        // These two texts are used as prefixes: what follows may depend on the system or the
        // parser, so the test checks just that something follows. Other messages have to match in
        // full.
        if (expected == "Failed to open file: " || expected == "No valid cue in the file") {
            EXPECT_TRUE(result.error().starts_with(expected)) << c.file << ": " << result.error();
            EXPECT_GT(result.error().size(), expected.size()) << c.file;
        } else {
            EXPECT_EQ(result.error(), expected) << c.file;
        }
        // A refused import must leave the user's list as it was, both its cues and, below, its id
        // counter.
        EXPECT_EQ(shared.manager.cue_ids(), two_tracks().cue_ids()) << c.file;
        EXPECT_EQ(shared.manager.next_cue_id(), 3u) << c.file;
    }
}

TEST(CueSheet, ImportsCsvRecords)
{
    struct Case
    {
        const char* name;
        std::string csv;
        std::vector<Cue> expected; // the cues of track "T"
        // Largest id kept plus one, or 0 when no cue was read.
        std::uint32_t next_id;
    };
    // Number fields are read strictly: " 12.5" with its leading space gives 0, while "1e2" gives
    // 100 and "+7" gives 7. An id of 4294967296, one past 32 bits, gives 0, where a workbook cell
    // would be held at the maximum. "true", "True", "TRUE" and "1" set the beat flag; "yes" and
    // "0" do not. In the last case the record with the bad byte is left out along with its id 9,
    // so the next id is 3 and not 10. A file with just a header is accepted as an empty list,
    // because no record was left out.
    const std::vector<Case> cases = {
        {"six fields",
         "Track,Time,Beatgrid,Label,Beat,Id\nT,1.5,2,intro,true,7\n",
         {{"intro", 1.5, 2, 7, true}},
         8},
        {"five fields give id 0", "a,b,c,d,e\nT,1,2,x,True\n", {{"x", 1, 2, 0, true}}, 1},
        {"only a header", "a,b,c,d,e,f\n", {}, 0},
        {"numbers",
         "a,b,c,d,e,f\nT, 12.5,1e2,,1,+7\nT,12.5,-inf,,TRUE,4294967296\n",
         {{"", 0, 100, 7, true}, {"", 12.5, -std::numeric_limits<double>::infinity(), 0, false}},
         8},
        {"a record without a track title left out",
         "a,b,c,d,e,f\n,1,0,x,0,5\nT,2,0,y,0,6\n",
         {{"y", 2, 0, 6, false}},
         7},
        {"sorted by time",
         "a,b,c,d,e,f\nT,3,0,c,0,1\nT,1,0,a,0,2\nT,2,0,b,0,3\n",
         {{"a", 1, 0, 2, false}, {"b", 2, 0, 3, false}, {"c", 3, 0, 1, false}},
         4},
        {"quoted fields, extra fields, bad UTF-8 skipped",
         "a,b,c,d,e,f,g\nT,1,0,\"x, \"\"y\"\"\",yes,-1,extra\nT,2,0,\xff,0,9,z\n\r\nT,3,0,z,1,2,w\r\n",
         {{"x, \"y\"", 1, 0, 0, false}, {"z", 3, 0, 2, true}},
         3},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir.path() / "cues.csv";
        write_text(path, c.csv);
        SharedCueList shared;
        // Starting from a filled list shows that the import replaces it and does not merge.
        shared.manager = two_tracks();
        ASSERT_TRUE(import_cuelist_file(shared, path)) << c.name;
        const auto* cues = shared.manager.cues_for_track("T");
        // A case without cues has no track "T" at all, so null stands for the empty list here.
        EXPECT_EQ(cues ? *cues : std::vector<Cue>{}, c.expected) << c.name;
        EXPECT_EQ(shared.manager.cues_for_track("Intro"), nullptr) << c.name;
        EXPECT_EQ(shared.manager.next_cue_id(), c.next_id) << c.name;
    }
}

TEST(CueSheet, ImportsAWorkbookWholeOrEmpty)
{
    TempDir dir;
    const auto path = dir.path() / "show.ods";
    CueList source;
    source.add_cue("A", 1, 1);
    source.add_cue("A", 2, 2);
    ASSERT_TRUE(save_cuelist_sheet(source, path));
    SharedCueList shared;
    shared.manager = two_tracks();
    ASSERT_TRUE(import_cuelist_file(shared, path));
    EXPECT_EQ(shared.manager.track_order(), (std::vector<std::string>{"A"}));
    // The imported ids are 0 and 1, so the next is 2; the counter of the replaced list, 3, does
    // not carry over.
    EXPECT_EQ(shared.manager.next_cue_id(), 2u);

    // A "cuelist" sheet without cues is an empty list; a workbook without the sheet is no cue list and
    // changes nothing (see RefusesFilesItCannotImport).
    const auto other = dir.path() / "other.ods";
    write_sheets(other, {make_sheet("cuelist", {{0, 0, text("Track")}})});
    // Success with no cues clears the stored list, unlike a refused file, which leaves it alone.
    ASSERT_TRUE(import_cuelist_file(shared, other));
    EXPECT_TRUE(shared.manager.track_order().empty());
    EXPECT_EQ(shared.manager.next_cue_id(), 0u);
}

// A hand-written list's ids stay as the file has them (none: 0; repeats kept), and every record is its
// own: a row's key names it alone, while an id names the first of its track.
TEST(CueSheet, ImportsIdsAsGivenAndKeepsRepeatedOnesApart)
{
    TempDir dir;
    const auto path = dir.path() / "cues.csv";
    write_text(path, "Track,Time,Beatgrid,Label,Beat,Id\nT,1,0,a,0,\nT,2,0,b,0,\nT,3,0,c,0,7\nT,4,0,d,0,7\n");
    // Reads the file into a result of its own, with the list, the count of cues and the records
    // left out, and no shared list is involved.
    auto read = read_cuelist_import(path);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->cues, 4u);
    EXPECT_TRUE(read->dropped.empty());
    CueList& list = read->list;
    const std::vector<Cue> expected = {
        {"a", 1, 0, 0, false}, {"b", 2, 0, 0, false}, {"c", 3, 0, 7, false}, {"d", 4, 0, 7, false}};
    // The expected cues are written without keys and still match, although the keys in the list
    // differ from one another: comparing cues ignores the key.
    ASSERT_EQ(*list.cues_for_track("T"), expected);
    EXPECT_EQ(list.next_cue_id(), 8u);
    const auto key = [&](std::size_t i) { return (*list.cues_for_track("T"))[i].key; };
    // The keys are copied before any edit, because removing a cue shifts the places that the
    // lambda looks up.
    std::vector<std::uint64_t> keys = {key(0), key(1), key(2), key(3)};
    EXPECT_EQ(std::set<std::uint64_t>(keys.begin(), keys.end()).size(), 4u);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 0u), 0);

    // Id 0 alone would name "a", the first cue with it; the key picks out "b".
    list.set_cue_label("T", 0, "second", keys[1]);
    // Without a key the first cue with id 7 is meant, which is "c".
    list.set_cue_label("T", 7, "first of 7");
    // The key is that of "d", so the later of the two cues with id 7 goes and "c" stays.
    list.remove_cue("T", 7, keys[3]);
    // This key belongs to "c", whose id is 7. Id and key have to name the same cue, so nothing is
    // removed.
    list.remove_cue("T", 0, keys[2]); // a key with another id names nothing
    const std::vector<Cue> edited = {
        {"a", 1, 0, 0, false}, {"second", 2, 0, 0, false}, {"first of 7", 3, 0, 7, false}};
    EXPECT_EQ(*list.cues_for_track("T"), edited);
    // A recorded cue still gets a fresh id.
    EXPECT_EQ(list.add_cue("T", 5, 0), 8u);
}

// A label past what a workbook cell holds: the import refuses it and nothing stored changes, and the
// writer would not have written it either; project.ods reads with the old list.
TEST(CueSheet, AnOverlongLabelLeavesProjectOdsReadableWithTheOldList)
{
    TempDir dir;
    const auto project = dir.path() / "project.ods";
    SharedCueList shared;
    shared.manager = two_tracks();
    ASSERT_TRUE(save_cuelist_sheet(shared.manager, project));
    // 2 shifted left by 20 is 2097152 bytes, the number the import's message has to give.
    const std::string label((std::size_t{2} << 20), 'x');
    const auto csv = dir.path() / "big.csv";
    // The record is otherwise valid, so the label's length is the one thing the import can refuse.
    write_text(csv, "Track,Time,Beatgrid,Label,Beat,Id\nT,1,0," + label + ",0,1\n");
    const auto imported = import_cuelist_file(shared, csv);
    ASSERT_FALSE(imported);
    EXPECT_NE(imported.error().find("a label of 2097152 bytes"), std::string::npos) << imported.error();
    EXPECT_EQ(shared.manager.cue_ids(), two_tracks().cue_ids());
    // The stored list was not touched by the refused import, so it can still be saved.
    ASSERT_TRUE(save_cuelist_sheet(shared.manager, project));

    // Had it come in some other way, the save is refused and the file stays readable as it was.
    CueList typed = two_tracks();
    // set_cue_label accepts a label of any length, so the writer needs a limit of its own and
    // cannot rely on the import's.
    typed.set_cue_label("Outro", 1, label);
    const auto saved = save_cuelist_sheet(typed, project);
    ASSERT_FALSE(saved);
    // The message counts rows from 1: the header is row 1, the two "Intro" cues are rows 2 and 3,
    // and "Outro" is row 4.
    EXPECT_NE(saved.error().find("sheet \"cuelist\", row 4"), std::string::npos) << saved.error();
    const CueList reloaded = load_cuelist_sheet(project);
    // The refused save left the earlier workbook in place, and it still loads with the old cues.
    EXPECT_EQ(reloaded.cue_ids(), two_tracks().cue_ids());
    EXPECT_EQ(reloaded.cues_for_track("Intro")->front().label,
              two_tracks().cues_for_track("Intro")->front().label);
}

} // namespace
} // namespace qm::project
