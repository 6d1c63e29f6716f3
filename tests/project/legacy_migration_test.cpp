// The one-time move of cuelist.csv, setlist.csv and scripts/ into project.ods.
#include "project/project_transfer.hpp"

#include "project/cue_sheet.hpp"
#include "project/setlist_sheet.hpp"
#include "project_test_support.hpp"
#include "scripting/scripts_sheet.hpp"
#include "support/log_capture.hpp"

namespace qm::project {
namespace {

using namespace test;
using qm::test::LogCapture;

// First line of the log in a full run, level included; the test that moves everything compares the
// captured lines whole, so both the wording and the level are pinned here.
constexpr const char* kFound = "info Found legacy storage, migrating!!!";

// GoogleTest builds a new fixture for each test, so folder, lists and captured log start fresh,
// while a second migrate() inside one test meets what the first one left, like a second start of
// the program.
struct Migration : ::testing::Test
{
    void migrate() { migrate_legacy_storage(dir.path(), cues, setlist); }
    std::filesystem::path workbook() const { return dir.path() / "project.ods"; }

    TempDir dir;
    SharedCueList cues;
    SharedSetlist setlist;
    // Lines pile up over the whole test, so a check after a second run or a second folder counts
    // the earlier lines too.
    LogCapture log{{log::logger()}};
};

TEST(LegacyScriptId, TakesTheStemsNumber)
{
    // An id needs the stem "script_", an optional plus and digits that fit 32 bits. The stem loses
    // just the last extension, so "script_7.a.lua" leaves "script_7.a" and is refused; 4294967295
    // is the largest value taken, and one more is refused, not wrapped to 0.
    const std::vector<std::pair<const char*, std::optional<std::uint32_t>>> cases = {
        {"script_7.lua", 7},
        {"script_+7.txt", 7},
        {"script_007.lua", 7},
        {"script_7", 7},
        {"script_7.a.lua", std::nullopt},
        {"script_4294967295.lua", 4294967295u},
        {"script_-7.lua", std::nullopt},
        {"script_.lua", std::nullopt},
        {"script_7a.lua", std::nullopt},
        {"script_4294967296.lua", std::nullopt},
        {"notes.lua", std::nullopt},
        {"Script_7.lua", std::nullopt},
        {".script_7", std::nullopt},
    };
    for (const auto& [name, id] : cases) {
        EXPECT_EQ(legacy_script_id(std::filesystem::path("/x/scripts") / name), id) << name;
    }
}

TEST_F(Migration, AFolderWithNothingOldIsLeftQuietlyAndGetsNoWorkbook)
{
    // (case, files of the configuration folder) - the program makes scripts/ itself at every start.
    const std::vector<std::pair<const char*, std::vector<const char*>>> cases = {
        {"clean machine", {}},
        {"scripts/ with no script of the old form", {"scripts/notes.lua", "scripts/script_7a.lua"}},
    };
    for (const auto& [name, files] : cases) {
        // Each case gets a folder of its own, not the fixture's, so files of one case can't turn
        // up in the next.
        TempDir folder;
        for (const char* file : files) {
            write_text(folder.path() / file, "x");
        }
        migrate_legacy_storage(folder.path(), cues, setlist);
        EXPECT_TRUE(log.lines().empty()) << name;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "project.ods")) << name;
    }
}

TEST_F(Migration, AnExistingWorkbookStopsEverythingQuietly)
{
    // The workbook holds one unrelated sheet and no cues: its mere presence has to stop the move,
    // even with a valid cuelist.csv beside it.
    write_sheets(workbook(), {make_sheet("notes", {})});
    write_text(dir.path() / "cuelist.csv", "Track,Time,Beatgrid,Label,Beat,Id\nA,1,2,x,true,4\n");
    migrate();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(cues.manager.track_order().empty());
    EXPECT_EQ(sheet_names(workbook()), (std::vector<std::string>{"notes"}));
}

TEST_F(Migration, EveryOldFileGoesIntoTheWorkbookAndStaysWhereItWas)
{
    const std::string cue_csv = "Track,Time,Beatgrid,Label,Beat,Id\nA,1.5,2,drop,true,4\n";
    const std::string set_csv = "Track,Hours,Minutes,Seconds,Frames\nOne,0,1,2,15\n";
    write_text(dir.path() / "cuelist.csv", cue_csv);
    write_text(dir.path() / "setlist.csv", set_csv);
    write_text(dir.path() / "scripts" / "script_7.lua", "print(7)");
    // The plus sign and the .txt ending are both accepted, so this file becomes id 9.
    write_text(dir.path() / "scripts" / "script_+9.txt", "print(9)");
    write_text(dir.path() / "scripts" / "script_-7.lua", "skipped");
    write_text(dir.path() / "scripts" / "notes.lua", "skipped");
    migrate();

    // The whole list is compared, so the two skipped files must leave no line, and the count is 2
    // for ids 7 and 9.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{kFound, "info Migrated 2 legacy script(s)"}));
    EXPECT_EQ(sheet_names(workbook()), (std::vector<std::string>{"cuelist", "setlist", "scripts"}));
    // The cue has to arrive twice: in the list in memory, and in the sheet read back from disk
    // below.
    EXPECT_EQ(cues.manager.cue_ids(), (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(load_cuelist_sheet(workbook()).cue_ids(), (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(setlist.manager.titles(), (std::vector<std::string>{"One"}));
    // 0 h, 1 min, 2 s and 15 frames give 60 + 2 + 0.5 = 62.5.
    EXPECT_DOUBLE_EQ(setlist.manager.offsets().at(0), 62.5); // 15 frames at 30 per second
    EXPECT_EQ(load_setlist_sheet(workbook(), 30).titles(), (std::vector<std::string>{"One"}));
    EXPECT_EQ(*scripting::read_scripts_sheet(workbook()),
              (scripting::ScriptMap{{7, "print(7)"}, {9, "print(9)"}}));
    EXPECT_EQ(read_text(dir.path() / "cuelist.csv"), cue_csv);
    EXPECT_EQ(read_text(dir.path() / "setlist.csv"), set_csv);
    EXPECT_EQ(read_text(dir.path() / "scripts" / "script_7.lua"), "print(7)");

    migrate(); // the next start
    // Still the two lines of the first run: the workbook now exists, so the second run stops
    // quietly although the old files are still there.
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(Migration, OnlyAScriptCreatesAWorkbookWithTheScriptsSheet)
{
    write_text(dir.path() / "scripts" / "script_7.lua", "print(7)");
    migrate();
    // With no CSV files there is no empty cuelist or setlist sheet either.
    EXPECT_EQ(sheet_names(workbook()), (std::vector<std::string>{"scripts"}));
    EXPECT_EQ(log.count("info Migrated 1 legacy script(s)"), 1u);
}

TEST_F(Migration, TwoFilesOfOneCueLeaveOneText)
{
    write_text(dir.path() / "scripts" / "script_7.lua", "a");
    write_text(dir.path() / "scripts" / "script_007.lua", "b");
    migrate();
    const auto scripts = *scripting::read_scripts_sheet(workbook());
    ASSERT_EQ(scripts.size(), 1u);
    // Both stems give id 7 and directory order is unspecified, so either text may win; the count
    // below is of ids kept, not of files read.
    EXPECT_TRUE(scripts.at(7) == "a" || scripts.at(7) == "b");
    EXPECT_EQ(log.count("info Migrated 1 legacy script(s)"), 1u);
}

TEST_F(Migration, FailuresOfOneStepLeaveTheOthers)
{
    std::filesystem::create_directories(dir.path() / "cuelist.csv"); // cannot be read as a file
    write_text(dir.path() / "setlist.csv", "Track\nOne\n");
    // The name fits the script pattern, so this folder is tried as a script and has to fail alone.
    std::filesystem::create_directories(dir.path() / "scripts" / "script_3.lua");
    write_text(dir.path() / "scripts" / "script_4.lua", "print(4)");
    // These two bytes are not valid UTF-8, so the file can be opened but its text is refused.
    write_text(dir.path() / "scripts" / "script_5.lua", std::string("\xff\xfe", 2));
    migrate();
    const auto lines = log.lines();
    EXPECT_EQ(log.count_starting("error Failed to migrate legacy cuelist: Failed to open file: "), 1u);
    EXPECT_EQ(log.count_starting("error Failed to read legacy script \"" +
                                 (dir.path() / "scripts" / "script_3.lua").string() + "\": "),
              1u);
    EXPECT_EQ(log.count_starting("error Failed to read legacy script \"" +
                                 (dir.path() / "scripts" / "script_5.lua").string() + "\": "),
              1u);
    EXPECT_EQ(log.count("info Migrated 1 legacy script(s)"), 1u);
    // The failed cue list leaves no sheet behind, while the two later steps still write theirs.
    EXPECT_EQ(sheet_names(workbook()), (std::vector<std::string>{"setlist", "scripts"}));
}

TEST(MigrationWithoutConfigDir, DoesNothing)
{
    SharedCueList cues;
    SharedSetlist setlist;
    LogCapture log{{log::logger()}};
    migrate_legacy_storage(std::nullopt, cues, setlist);
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
} // namespace qm::project
