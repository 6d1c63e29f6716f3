// The project files over project.ods: both lists loaded into the shared ones, saved under their locks;
// start-up's loads share one read, the shutdown's three saves one update.
#include "project/project_workbook.hpp"

#include "project/cue_sheet.hpp"
#include "project/setlist_sheet.hpp"
#include "project_test_support.hpp"
#include "scripting/scripts_sheet.hpp"
#include "sheets/workbook_reads.hpp"
#include "support/log_capture.hpp"

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <shared_mutex>

namespace qm::project {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Members are built in declaration order, so both lists exist before files takes them. The tests
// keep the same two pointers and look through them at what files loads, without asking files for
// the lists.
struct Rig
{
    std::shared_ptr<SharedCueList> cues = std::make_shared<SharedCueList>();
    std::shared_ptr<SharedSetlist> setlist = std::make_shared<SharedSetlist>();
    ProjectWorkbook files{cues, setlist};
};

TEST(ProjectWorkbook, LoadsBothListsAtTheRateAndSavesThemBack)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    // Each cell is row, column, value. In the cue list, column 5 is the cue id. The rows name B,
    // A, B with ids 4, 9, 2, so neither row order nor id order alone gives the order checked
    // below: B comes first because it is named first, and its cue 2 at time -1 goes before its cue
    // 4, which has no time cell.
    write_sheets(
        path,
        {make_sheet("setlist", {{0, 0, text("Track")}, {1, 0, text("Song")}, {1, 1, text("00:01:00:15")}}),
         make_sheet("cuelist", {{0, 0, text("Track")},
                                {1, 0, text("B")},
                                {1, 5, number(4)},
                                {2, 0, text("A")},
                                {2, 5, number(9)},
                                {3, 0, text("B")},
                                {3, 1, number(-1)},
                                {3, 5, number(2)}})});
    Rig rig;
    rig.setlist->manager.fuzzy_matching = false; // the matching settings survive a load
    rig.files.load_lists(path, 25);
    EXPECT_EQ(rig.setlist->manager.titles(), (std::vector<std::string>{"Song"}));
    // 00:01:00:15 at 25 frames a second is 60 + 15/25 = 60.6 s. At 30 it would be 60.5 s, so this
    // also shows that the rate given to load_lists reaches the timecode parsing.
    EXPECT_DOUBLE_EQ(rig.setlist->manager.offsets().at(0), 60.6);
    EXPECT_FALSE(rig.setlist->manager.fuzzy_matching);
    // Tracks in the order the sheet names them, cues by time.
    EXPECT_EQ(rig.files.cue_ids(), (std::vector<std::uint32_t>{2, 4, 9}));
    // The next id is one above the highest loaded id, 9, and not the number of cues plus one,
    // which would give 4 and clash with a loaded cue.
    EXPECT_EQ(rig.cues->manager.next_cue_id(), 10u);

    rig.files.set_fuzzy_matching(true, 0.5f);
    EXPECT_TRUE(rig.setlist->manager.fuzzy_matching);
    EXPECT_EQ(rig.setlist->manager.fuzzy_threshold, 0.5f);

    {
        // The lock must end with this block: the saves below take the lists' locks themselves, and
        // one thread may not lock a std::shared_mutex it already holds.
        std::unique_lock lock(rig.cues->mutex);
        rig.cues->manager.add_cue("A", 5, 0);
    }
    // The sheet holds frames, not seconds, so the rate of the save and of the next load must
    // agree. At 30, 60.6 s is written as 00:01:00:18, which a load at 25 would read as 60.72 s.
    ASSERT_TRUE(rig.files.save_setlist_sheet(path, 30));
    ASSERT_TRUE(rig.files.save_cuelist_sheet(path));
    Rig again;
    again.files.load_lists(path, 30);
    // The added cue got id 10, the next id checked above, and follows cue 9 within track A. Track
    // B still comes first after the round trip.
    EXPECT_EQ(again.files.cue_ids(), (std::vector<std::uint32_t>{2, 4, 9, 10}));
    EXPECT_EQ(again.setlist->manager.titles(), (std::vector<std::string>{"Song"}));
    EXPECT_EQ(sheet_names(path), (std::vector<std::string>{"setlist", "cuelist"}));

    // A missing workbook gives empty lists.
    again.files.load_lists(dir.path() / "missing.ods", 25);
    // This rig already holds the lists loaded above, so empty results show that a load replaces
    // what is in memory even when there is no file to read.
    EXPECT_TRUE(again.files.cue_ids().empty());
    EXPECT_TRUE(again.setlist->manager.titles().empty());
}

TEST(ProjectWorkbook, AReadOnlyWorkbookFailsBothSavesAndStaysAsItWas)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    Rig rig;
    rig.cues->manager.add_cue("A", 1, 0);
    rig.setlist->manager.add_track("A", 2);
    // This save creates the workbook; without it there would be no file to make read-only.
    ASSERT_TRUE(rig.files.save_cuelist_sheet(path));
    const auto before = read_text(path);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // Memory now differs from the file in both lists, as the setlist was not saved at all. A save
    // that got through would therefore change the bytes compared below.
    rig.cues->manager.add_cue("B", 1, 0);
    EXPECT_FALSE(rig.files.save_setlist_sheet(path, 25));
    EXPECT_FALSE(rig.files.save_cuelist_sheet(path));
    EXPECT_EQ(read_text(path), before);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "backups"));
}

TEST(ProjectWorkbook, ImportsReadBeforeTakingTheWriteLock)
{
    TempDir dir;
    const auto path = dir.path() / "cues.csv";
    write_text(path, "a,b,c,d,e,f\nT,1,0,x,0,3\n");
    SharedCueList shared;
    // A reader holds the lock while the import runs: the import waits only for the swap.
    std::shared_lock reader(shared.mutex);
    // The async policy forces a thread of its own. A deferred task would not start until get(),
    // and wait_for would then report deferred, not timeout.
    auto import = std::async(std::launch::async, [&] { return import_cuelist_file(shared, path); });
    EXPECT_EQ(import.wait_for(200ms), std::future_status::timeout);
    // The reader must let go before get(), or this thread would wait for an import that is itself
    // waiting for this thread's lock.
    reader.unlock();
    ASSERT_TRUE(import.get());
    EXPECT_EQ(shared.manager.cue_ids(), (std::vector<std::uint32_t>{3}));
}

TEST(ProjectWorkbook, SavesTheMetadataItLoadedAndNothingBefore)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    write_sheets(path, {make_sheet("meta", {{1, 0, text("project_name")}, {1, 1, text("Gig")}})});
    Rig rig;
    // With no metadata loaded the save reports success although it writes no file, so a true
    // result does not prove that the path exists.
    ASSERT_TRUE(rig.files.save_project_metadata_sheet(dir.path() / "other.ods"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "other.ods")) << "nothing loaded, nothing written";

    const auto metadata = rig.files.load_project_metadata(path);
    EXPECT_EQ(read_shared_string(*metadata), "Gig");
    // The rig saves the same object it handed out: the change made through this pointer reaches
    // the file without being passed back.
    metadata->set_project_name("Renamed");
    ASSERT_TRUE(rig.files.save_project_metadata_sheet(path));
    // This is the free function, not the rig's method, so the name is read afresh from the file
    // and not from the object changed above.
    EXPECT_EQ(load_project_metadata(path)->project_name(), "Renamed");
}

// What start-up loads (metadata, both lists, the stored scripts) comes from one parse of the workbook
// while the share is held; after it, reads parse again.
TEST(ProjectWorkbook, StartUpLoadsShareOneRead)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    write_sheets(path,
                 {make_sheet("setlist", {{0, 0, text("Track")}, {1, 0, text("Song")}}),
                  make_sheet("cuelist", {{0, 0, text("Track")}, {1, 0, text("Song")}, {1, 5, number(4)}}),
                  make_sheet("meta", {{1, 0, text("project_name")}, {1, 1, text("Gig")}})});
    ASSERT_TRUE(scripting::write_scripts_sheet(path, {{4, "print(1)"}}));
    Rig rig;
    // Taken after the set-up, so that parses made while writing the sheets above do not count.
    const auto parses = sheets::workbook_parse_count();
    {
        // The share needs a name: an unnamed result would be destroyed at the end of this
        // statement, and the loads below would each parse the file.
        const auto share = rig.files.share_reads(path);
        EXPECT_EQ(rig.files.load_project_metadata(path)->project_name(), "Gig");
        rig.files.load_lists(path, 25);
        // The scripts reader gets just the path, neither the rig nor the share, and must still be
        // served from the same parse.
        const auto scripts = scripting::read_scripts_sheet(path);
        ASSERT_TRUE(scripts) << scripts.error();
        EXPECT_EQ(scripts->at(4), "print(1)");
    }
    EXPECT_EQ(sheets::workbook_parse_count() - parses, 1u);
    EXPECT_EQ(rig.setlist->manager.titles(), std::vector<std::string>{"Song"});
    EXPECT_EQ(rig.files.cue_ids(), std::vector<std::uint32_t>{4});
    rig.files.load_lists(path, 25);
    // The difference still runs from the first count: one parse for the shared block and two for
    // the load after it.
    EXPECT_EQ(sheets::workbook_parse_count() - parses, 3u) << "no share: each list reads the file";
}

// The shutdown's three sheets go in with one read and one write, and end as the three saves one after
// the other end: over a readable workbook and over an unreadable file (kept in backups/, with the
// setlist's warning).
TEST(ProjectWorkbook, TheThreeSavesAreOneUpdateEndingAsTheSavesInTurn)
{
    for (const bool readable : {true, false}) {
        TempDir dir;
        const auto joint = dir.path() / "joint.ods";
        const auto in_turn = dir.path() / "in-turn.ods";
        for (const auto& path : {joint, in_turn}) {
            if (readable) {
                write_sheets(path, {make_sheet("meta", {{1, 0, text("project_name")}, {1, 1, text("Gig")}}),
                                    make_sheet("notes", {{0, 0, text("mine")}})});
            } else {
                write_text(path, "not a workbook");
            }
        }
        Rig rig;
        // The metadata is loaded once, from joint, and later saved to both paths, as the rig saves
        // what it holds whatever file that came from. The unreadable file must give an object too,
        // since the next line uses it in both rounds.
        const auto metadata = rig.files.load_project_metadata(joint);
        metadata->set_project_name("Renamed");
        rig.cues->manager.add_cue("Song", 1, 0);
        rig.setlist->manager.add_track("Song", 2);

        // The capture starts after the load and also covers the saves in turn further down. The
        // warning count therefore has to be checked before those run, as they meet an unreadable
        // file of their own.
        const qm::test::LogCapture log({spdlog::default_logger()});
        const auto parses = sheets::workbook_parse_count();
        const auto saved = rig.files.save_project_sheets(joint, 25);
        EXPECT_LE(sheets::workbook_parse_count() - parses, 1u) << readable;
        EXPECT_TRUE(saved.setlist && saved.cuelist && saved.metadata) << readable;
        EXPECT_EQ(log.count_containing("is not a readable ODS"), readable ? 0u : 1u);

        // The order of these three calls decides the order of the sheets, since a save puts its
        // sheet last. It has to match the order that save_project_sheets uses.
        ASSERT_TRUE(rig.files.save_setlist_sheet(in_turn, 25));
        ASSERT_TRUE(rig.files.save_cuelist_sheet(in_turn));
        ASSERT_TRUE(rig.files.save_project_metadata_sheet(in_turn));
        const auto joint_book = sheets::read_workbook_file(joint);
        const auto in_turn_book = sheets::read_workbook_file(in_turn);
        ASSERT_TRUE(joint_book && in_turn_book) << readable;
        ASSERT_EQ(joint_book->sheets.size(), in_turn_book->sheets.size()) << readable;
        for (std::size_t i = 0; i < joint_book->sheets.size(); ++i) {
            EXPECT_EQ(joint_book->sheets[i].name, in_turn_book->sheets[i].name) << readable;
            EXPECT_EQ(joint_book->sheets[i].cells, in_turn_book->sheets[i].cells) << readable << i;
        }
        // In the readable round the file starts as meta, notes. Setlist and cuelist are added
        // behind them, then meta moves from first to last, which gives notes, setlist, cuelist,
        // meta.
        EXPECT_EQ(sheet_names(joint), readable
                                          ? (std::vector<std::string>{"notes", "setlist", "cuelist", "meta"})
                                          : (std::vector<std::string>{"setlist", "cuelist", "meta"}));
        if (!readable) {
            std::vector<std::string> backups;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "backups")) {
                backups.push_back(read_text(entry.path()));
            }
            // Both workbooks share one directory and so one backups folder. The two entries are
            // one for each: after the first save in turn the file is readable, and the next two
            // add no copy. The texts are equal, so the order in which the directory is listed does
            // not matter.
            EXPECT_EQ(backups, (std::vector<std::string>{"not a workbook", "not a workbook"}));
        }
    }
}

} // namespace
} // namespace qm::project
