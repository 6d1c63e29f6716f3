// Rewriting a workbook: the policies over missing, unopenable and unreadable files, refusals that
// leave everything as it was, writers on two threads, several saves in one update, and shared reads.
#include "sheets/ods.hpp"
#include "sheets/workbook_file.hpp"
#include "sheets/workbook_reads.hpp"

#include "sheets_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace qm::sheets {
namespace {

using namespace test;

// Gives the relative paths of everything below the folder, subfolders included, so a stray
// temporary or a backups folder shows up in a comparison. Directory iteration has no fixed order,
// hence the sort; without it two listings of the same folder could differ.
std::vector<std::string> listing(const std::filesystem::path& dir)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        out.push_back(std::filesystem::relative(entry.path(), dir).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The edit shared by the tests that only need some sheet to be saved. It adds "cuelist" where
// there is none and replaces it where there is one.
const WorkbookEdit kWriteCuelist = [](WorkbookEditor& editor) {
    editor.replace_sheet(make_sheet("cuelist", {{0, 0, Cell::make_text("Track")}}));
};

TEST(UpdateWorkbookFile, PoliciesDecideWhatHappensToFilesThatCannotServe)
{
    // What lies at the workbook's path before the update. kFolder is a directory of that very
    // name; kNotSpreadsheet is a plain file whose bytes are no zip archive.
    enum class Start
    {
        kMissing,
        kFolder,
        kNotSpreadsheet,
        kWorkbook,
    };
    enum class Outcome
    {
        kWritten,          // our sheet added, nothing backed up
        kRefused,          // error, the path as it was
        kBackedUpAndFresh, // the old file in backups/, a workbook with our sheet alone
    };
    // One row of the table: this policy, meeting this start, must end in this outcome.
    struct Case
    {
        WorkbookPolicy policy;
        Start start;
        Outcome outcome;
    };
    using P = WorkbookPolicy;
    // Three policies times four starts, each pair listed once. A folder is refused whatever the
    // policy, and a missing file or a good workbook is written under each of them. The policies
    // part only at kNotSpreadsheet, where kReplaceUnreadable alone starts afresh and the other two
    // refuse. A new policy needs four more rows.
    const Case cases[] = {
        {P::kKeepUnreadable, Start::kMissing, Outcome::kWritten},
        {P::kKeepUnreadable, Start::kFolder, Outcome::kRefused},
        {P::kKeepUnreadable, Start::kNotSpreadsheet, Outcome::kRefused},
        {P::kKeepUnreadable, Start::kWorkbook, Outcome::kWritten},
        {P::kReplaceUnreadable, Start::kMissing, Outcome::kWritten},
        {P::kReplaceUnreadable, Start::kFolder, Outcome::kRefused},
        {P::kReplaceUnreadable, Start::kNotSpreadsheet, Outcome::kBackedUpAndFresh},
        {P::kReplaceUnreadable, Start::kWorkbook, Outcome::kWritten},
        {P::kFreshOnlyWhenMissing, Start::kMissing, Outcome::kWritten},
        {P::kFreshOnlyWhenMissing, Start::kFolder, Outcome::kRefused},
        {P::kFreshOnlyWhenMissing, Start::kNotSpreadsheet, Outcome::kRefused},
        {P::kFreshOnlyWhenMissing, Start::kWorkbook, Outcome::kWritten},
    };
    for (const auto& c : cases) {
        // Policy and start as numbers. The starts count from 0, so a label ending in /2 is the
        // kNotSpreadsheet case.
        const std::string label =
            std::to_string(static_cast<int>(c.policy)) + "/" + std::to_string(static_cast<int>(c.start));
        TempDir dir;
        const auto path = dir.path() / "project.ods";
        switch (c.start) {
        case Start::kMissing:
            break;
        case Start::kFolder:
            std::filesystem::create_directory(path);
            break;
        case Start::kNotSpreadsheet:
            qm::test::write_text(path, "not a workbook");
            break;
        case Start::kWorkbook:
            write_sheets(path, {make_sheet("notes", {{0, 0, Cell::make_text("mine")}})});
            break;
        }
        // Both snapshots have to be taken after the start is set up and before the update, or a
        // refusal would have nothing true to be compared with.
        const auto before = listing(dir.path());
        // Only a regular file can be read as text; a folder or a missing path gives an empty
        // string.
        const auto bytes = std::filesystem::is_regular_file(path) ? read_text(path) : "";
        auto result = update_workbook_file(path, c.policy, kWriteCuelist);
        switch (c.outcome) {
        case Outcome::kRefused:
            ASSERT_FALSE(result) << label;
            EXPECT_EQ(listing(dir.path()), before) << label;
            // A folder has no bytes to compare; for it the unchanged listing is the whole check.
            if (c.start != Start::kFolder) {
                EXPECT_EQ(read_text(path), bytes) << label;
            }
            break;
        case Outcome::kWritten: {
            ASSERT_TRUE(result) << label << ": " << result.error();
            EXPECT_FALSE(result->backup) << label;
            auto book = read_workbook_file(path);
            ASSERT_TRUE(book) << label;
            // A sheet that was not there before goes to the end, so with "notes" in the file the
            // order is "notes", "cuelist".
            EXPECT_EQ(book->sheets.back().name, "cuelist") << label;
            EXPECT_EQ(book->sheets.size(), c.start == Start::kWorkbook ? 2u : 1u) << label;
            // The exact listing rules out a leftover temporary as well as an empty backups folder.
            EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"project.ods"}) << label;
            break;
        }
        case Outcome::kBackedUpAndFresh: {
            ASSERT_TRUE(result) << label << ": " << result.error();
            // Both optionals are dereferenced below, so the test has to stop here if either is
            // empty.
            ASSERT_TRUE(result->backup && result->replaced_unreadable) << label;
            EXPECT_EQ(*result->replaced_unreadable,
                      "not a readable spreadsheet: not a zip archive (Not a zip archive)");
            // The backup goes into a folder beside the workbook. Its file name is left open here;
            // the path is taken from the result.
            EXPECT_EQ(result->backup->parent_path(), dir.path() / "backups");
            EXPECT_EQ(read_text(*result->backup), "not a workbook");
            auto book = read_workbook_file(path);
            ASSERT_TRUE(book) << label;
            // One sheet alone: the fresh workbook takes nothing over from the old file, whose
            // bytes are now in the backup.
            ASSERT_EQ(book->sheets.size(), 1u);
            break;
        }
        }
    }
}

// A document may bind the table namespace to a prefix no element name can carry; a sheet written
// under that prefix would turn a readable file into one that no longer reads.
TEST(UpdateWorkbookFile, ASheetIsNeverWrittenUnderAPrefixNoElementCanCarry)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    // An XML name may not begin with a digit, so 4able cannot start an element's name. Here it
    // stands only in the declaration, and no element uses it. write_package stores its first entry
    // uncompressed, so mimetype has to lead the list.
    write_package(
        path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
               {"content.xml",
                R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
                R"(xmlns:4able="urn:oasis:names:tc:opendocument:xmlns:table:1.0">)"
                R"(<office:body><office:spreadsheet/></office:body></office:document-content>)"}});
    // The file has to be readable to begin with; otherwise the update would be refused for another
    // reason and the test would prove nothing about the prefix.
    ASSERT_TRUE(read_workbook_file(path).has_value());

    ASSERT_TRUE(update_workbook_file(path, WorkbookPolicy::kKeepUnreadable, kWriteCuelist).has_value());
    // A successful save is not enough: only reading the file again shows that the new sheet's
    // elements got a prefix the reader can resolve.
    const auto read = read_workbook_file(path);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->sheets.size(), 1u);
    EXPECT_EQ(read->sheets[0].name, "cuelist");
}

// The mimetype entry's text is fixed; a damaged copy of it must not turn a workbook the reader took
// into one that a save calls unreadable (and, under some policies, replaces).
TEST(UpdateWorkbookFile, ADamagedMimetypeEntryIsWrittenAfresh)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    write_sheets(path, {make_sheet("setlist", {{0, 0, Cell::make_text("Track")}})});
    std::string bytes = qm::test::read_text(path);
    // The first entry is the stored mimetype: its text starts after the 30-byte header and its name.
    const std::size_t text_at = 30 + std::string_view("mimetype").size();
    // Guards the computed offset: if the package began differently, the next line would damage
    // some other bytes.
    ASSERT_EQ(bytes.substr(text_at, 11), "application");
    // One letter for another of the same size, so no offset in the archive moves; the entry's text
    // no longer fits its stored checksum.
    bytes[text_at] = 'A';
    qm::test::write_text(path, bytes);
    ASSERT_TRUE(read_workbook_file(path).has_value());

    // kReplaceUnreadable is the policy that would show the damage most clearly: a save that took
    // the file for unreadable would back it up and start afresh. The empty backup and the
    // surviving "setlist" below rule that out.
    const auto updated = update_workbook_file(path, WorkbookPolicy::kReplaceUnreadable, kWriteCuelist);
    ASSERT_TRUE(updated.has_value()) << updated.error();
    EXPECT_FALSE(updated->backup.has_value());
    const auto read = read_workbook_file(path);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_NE(read->find_sheet("setlist"), nullptr);
    EXPECT_NE(read->find_sheet("cuelist"), nullptr);
    // 46 is the length of the full media type, so the comparison covers the whole text, including
    // the letter changed above.
    EXPECT_EQ(qm::test::read_text(path).substr(text_at, 46),
              "application/vnd.oasis.opendocument.spreadsheet");
}

// Runs once on a good workbook and once on a file that kReplaceUnreadable would otherwise move to
// backups. In both cases the refusal has to come before the first change on disk.
TEST(UpdateWorkbookFile, ReadOnlyFilesAreRefusedBeforeAnythingMoves)
{
    for (const bool readable : {true, false}) {
        TempDir dir;
        const auto path = dir.path() / "project.ods";
        if (readable) {
            write_sheets(path, {make_sheet("notes", {{0, 0, Cell::make_text("mine")}})});
        } else {
            qm::test::write_text(path, "not a workbook");
        }
        // The mode is set after the content is written. The folder itself stays writable, so a new
        // file renamed over this one could still succeed; the refusal has to go by the file's own
        // permissions.
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        const auto bytes = read_text(path);
        auto result = update_workbook_file(path, WorkbookPolicy::kReplaceUnreadable, kWriteCuelist);
        ASSERT_FALSE(result) << readable;
        // 13 is EACCES on Linux; the expected text carries both the message and the number.
        EXPECT_EQ(result.error(), "Permission denied (os error 13)");
        EXPECT_EQ(read_text(path), bytes);
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"project.ods"}) << "no temporary, no backup";
    }
}

TEST(UpdateWorkbookFile, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    TempDir dir;
    // The target's folder is a file: the save cannot even make its temporary.
    qm::test::write_text(dir.path() / "blocker", "x");
    auto result = update_workbook_file(dir.path() / "blocker" / "project.ods",
                                       WorkbookPolicy::kReplaceUnreadable, kWriteCuelist);
    ASSERT_FALSE(result);
    // 20 is ENOTDIR on Linux: a path that goes on below a regular file. The policy does not turn
    // this into a fresh start, since there is no unreadable workbook to replace.
    EXPECT_EQ(result.error(), "Not a directory (os error 20)");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"blocker"});
}

// The writer refuses what its reader would: a cell text or a sheet name past kMaxCellTextBytes. The
// refusal names the sheet and the row, and the file stays byte for byte as it was; at the limit the
// sheet is written and reads back.
TEST(UpdateWorkbookFile, NothingIsWrittenThatTheReaderWouldRefuse)
{
    const std::size_t limit = kMaxCellTextBytes;
    struct Case
    {
        const char* name;
        Sheet sheet;
        std::string refusal; // empty: written
    };
    // The limit is 1048576 bytes, so the first case sits exactly on it and the others are one
    // over. The too long text is at row index 2 and is reported as row 3, as the message counts
    // from 1; the good cell in row 0 shows that later rows are checked too. The numbers are
    // written out in the messages, so a changed limit means changing them as well.
    const Case cases[] = {
        {"a cell text at the limit",
         make_sheet("cuelist", {{0, 0, Cell::make_text(std::string(limit, 'x'))}}), ""},
        {"a cell text one byte over",
         make_sheet("cuelist",
                    {{0, 0, Cell::make_text("Track")}, {2, 3, Cell::make_text(std::string(limit + 1, 'x'))}}),
         "workbook not written, its reader would refuse sheet \"cuelist\", row 3: a cell text of 1048577 "
         "bytes "
         "(at most 1048576 are read)"},
        {"a sheet name one byte over",
         make_sheet(std::string(limit + 1, 's'), {{0, 0, Cell::make_text("x")}}),
         "workbook not written, its reader would refuse a sheet name of 1048577 bytes (at most 1048576 are "
         "read)"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto path = dir.path() / "project.ods";
        write_sheets(path, {make_sheet("setlist", {{0, 0, Cell::make_text("Track")}})});
        const std::string before = qm::test::read_text(path);
        // Both policies run on the same file. After a refusal the second one starts from the same
        // bytes, which is why "before" stays valid; in the case at the limit the second round
        // replaces the sheet that the first one wrote.
        for (const WorkbookPolicy policy :
             {WorkbookPolicy::kKeepUnreadable, WorkbookPolicy::kReplaceUnreadable}) {
            const auto written = update_workbook_file(
                path, policy, [&](WorkbookEditor& editor) { editor.replace_sheet(c.sheet); });
            // Read before the outcome is looked at, because the file has to be readable after a
            // refusal just as after a save.
            auto read = read_workbook_file(path);
            ASSERT_TRUE(read) << c.name << ": " << read.error();
            if (c.refusal.empty()) {
                ASSERT_TRUE(written) << c.name << ": " << written.error();
                ASSERT_NE(read->find_sheet(c.sheet.name), nullptr) << c.name;
                // The whole cell map is compared, so a text cut short at the limit would be
                // noticed.
                EXPECT_EQ(read->find_sheet(c.sheet.name)->cells, c.sheet.cells) << c.name;
                continue;
            }
            ASSERT_FALSE(written) << c.name;
            EXPECT_EQ(written.error(), c.refusal) << c.name;
            EXPECT_EQ(qm::test::read_text(path), before) << c.name;
            EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"project.ods"}) << c.name;
        }
    }
}

// Saves joined into one update read and write the file once, and each ends as it would have saved on
// its own after the ones before it.
TEST(UpdateWorkbookFile, JoinedSavesEndAsTheyWouldOneAfterTheOther)
{
    using P = WorkbookPolicy;
    // Makes an edit that writes a sheet with its own name as the only cell. The name is captured
    // by value, since the edit is run after the string passed in is gone.
    const auto writing = [](const std::string& name) -> WorkbookEdit {
        return [name](WorkbookEditor& editor) {
            editor.replace_sheet(make_sheet(name, {{0, 0, Cell::make_text(name)}}));
        };
    };
    // policies and succeeded run side by side, one entry for each step. An empty sheets list means
    // that the file must stay as it was.
    struct Case
    {
        std::string label;
        bool readable; // a workbook with a "notes" sheet; else a file that is no spreadsheet
        std::vector<P> policies;
        std::vector<bool> succeeded;
        std::vector<std::string> sheets; // after the update
        // Counts from 0; -1 means that no step replaced anything.
        int replaced = -1;               // the step that started afresh over the old file
    };
    // The steps write "a", "b" and "c" in turn. In the third case "a" is refused because the file
    // is unreadable, "b" starts afresh, and "c" succeeds although its policy does not replace
    // unreadable files: by then it meets the workbook that "b" made. That is how separate saves
    // would have ended.
    const Case cases[] = {
        {"readable",
         true,
         {P::kReplaceUnreadable, P::kKeepUnreadable, P::kReplaceUnreadable},
         {true, true, true},
         {"notes", "a", "b", "c"}},
        {"unreadable, the first starts afresh",
         false,
         {P::kReplaceUnreadable, P::kKeepUnreadable, P::kReplaceUnreadable},
         {true, true, true},
         {"a", "b", "c"},
         0},
        {"unreadable, the second starts afresh",
         false,
         {P::kKeepUnreadable, P::kReplaceUnreadable, P::kFreshOnlyWhenMissing},
         {false, true, true},
         {"b", "c"},
         1},
        {"unreadable, none starts afresh",
         false,
         {P::kKeepUnreadable, P::kFreshOnlyWhenMissing},
         {false, false},
         {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir.path() / "project.ods";
        if (c.readable) {
            write_sheets(path, {make_sheet("notes", {{0, 0, Cell::make_text("mine")}})});
        } else {
            qm::test::write_text(path, "not a workbook");
        }
        const std::string before = read_text(path);
        std::vector<WorkbookStep> steps;
        for (std::size_t i = 0; i < c.policies.size(); ++i) {
            steps.push_back({c.policies[i], writing(std::string(1, static_cast<char>('a' + i)))});
        }
        // The counter keeps rising over the tests, so only the difference across this one update
        // says anything.
        const auto parses = workbook_parse_count();
        const auto outcomes = update_workbook_file(path, steps);
        // Three steps may cost one parse at most; a parse for each step would give 3.
        EXPECT_LE(workbook_parse_count() - parses, 1u) << c.label;
        ASSERT_EQ(outcomes.size(), steps.size()) << c.label;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            ASSERT_EQ(outcomes[i].has_value(), c.succeeded[i]) << c.label << " step " << i;
            if (!outcomes[i]) {
                EXPECT_EQ(outcomes[i].error(),
                          "not a readable spreadsheet: not a zip archive (Not a zip archive)");
                continue;
            }
            // Only the step that started afresh reports the backup; the steps joined after it
            // report none. The index is cast to int so that it can be compared with -1, which no
            // step matches.
            EXPECT_EQ(outcomes[i]->backup.has_value(), static_cast<int>(i) == c.replaced) << c.label << i;
            if (outcomes[i]->backup) {
                EXPECT_EQ(read_text(*outcomes[i]->backup), before) << c.label;
            }
        }
        // With every step refused there must be no write at all: same bytes, and no backup or
        // temporary beside them.
        if (c.sheets.empty()) {
            EXPECT_EQ(read_text(path), before) << c.label;
            EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"project.ods"}) << c.label;
            continue;
        }
        auto book = read_workbook_file(path);
        ASSERT_TRUE(book) << c.label;
        std::vector<std::string> names;
        for (const auto& sheet : book->sheets) {
            names.push_back(sheet.name);
        }
        // The order counts too: sheets already in the file come first, then the new ones in the
        // order of their steps.
        EXPECT_EQ(names, c.sheets) << c.label;
    }
}

// A write that fails is every joined save's failure; the file stays as it was.
TEST(UpdateWorkbookFile, AFailedJoinedWriteFailsEverySave)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    write_sheets(path, {make_sheet("notes", {})});
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string before = read_text(path);
    // Two steps with different policies, so the shared error cannot be put down to one policy. The
    // file is a readable workbook, so neither step is refused for its content and the failure
    // comes from the read-only mode.
    const auto outcomes = update_workbook_file(path, {{WorkbookPolicy::kReplaceUnreadable, kWriteCuelist},
                                                      {WorkbookPolicy::kKeepUnreadable, kWriteCuelist}});
    ASSERT_EQ(outcomes.size(), 2u);
    for (const auto& outcome : outcomes) {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), "Permission denied (os error 13)");
    }
    EXPECT_EQ(read_text(path), before);
}

// Readers of one file share its parse while a share is held and the file is the same; a rewrite, or the
// end of the last share, makes the next read parse it again. An unreadable file's error is shared too.
TEST(SharedWorkbookReads, OneParseWhileSharedAndUnchanged)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    write_sheets(path, {make_sheet("notes", {{0, 0, Cell::make_text("one")}})});
    // Returns how many parses happened while the given function ran. Only work inside the call
    // counts, so writes made before it are left out.
    const auto parsed_by = [](const auto& reads) {
        const auto before = workbook_parse_count();
        reads();
        return workbook_parse_count() - before;
    };
    // Each book is dropped at the end of its round, so between two reads nothing but a share can
    // keep the parsed workbook alive.
    const auto read_three_times = [&] {
        for (int i = 0; i < 3; ++i) {
            auto book = read_shared_workbook(path);
            ASSERT_TRUE(book) << book.error();
            EXPECT_EQ((*book)->sheets.at(0).name, "notes");
        }
    };
    EXPECT_EQ(parsed_by(read_three_times), 3u) << "no share: every read parses";
    // Watches the parsed workbook without owning it; a shared_ptr here would itself keep the
    // workbook alive and spoil the check after the block.
    std::weak_ptr<const Workbook> kept;
    {
        // The share lasts as long as this variable, so the block marks its span. The second share
        // names the same file with an extra "." in the path and must not lead to a second parse.
        const auto share = share_workbook_reads(path);
        const auto second = share_workbook_reads(dir.path() / "." / "project.ods");
        EXPECT_EQ(parsed_by(read_three_times), 1u);
        // The temporary result is gone after this statement, so from here on the shares alone can
        // hold this workbook.
        kept = *read_shared_workbook(path);

        // A rewrite is a new file: parsed again (the update's own read counts as one).
        write_sheets(path, {make_sheet("more", {})});
        // Counting begins after the rewrite. Three reads again cost one parse: the first finds a
        // changed file, the other two use its result.
        EXPECT_EQ(parsed_by(read_three_times), 1u);
        auto book = read_shared_workbook(path);
        // "notes" and "more": an outdated parse would still show one sheet.
        EXPECT_EQ((*book)->sheets.size(), 2u);
    }
    EXPECT_TRUE(kept.expired()) << "nothing is kept once the shares end";
    // The file has not changed since the last read, yet it is parsed again, because no share was
    // left to hold the result.
    EXPECT_EQ(parsed_by([&] { (void)read_shared_workbook(path); }), 1u);

    qm::test::write_text(path, std::string(100, 'x'));
    const auto share = share_workbook_reads(path);
    // The second read, made under the same share, has to report the same error text as the first.
    for (int i = 0; i < 2; ++i) {
        auto book = read_shared_workbook(path);
        ASSERT_FALSE(book);
        EXPECT_EQ(book.error(), "not a readable spreadsheet: not a zip archive (Not a zip archive)");
    }
    // The share is still held when the file goes. The next read has to notice that and follow the
    // MissingFile choice, giving a workbook without sheets and not the error from before.
    std::filesystem::remove(path);
    auto missing = read_shared_workbook(path, MissingFile::kEmptyWorkbook);
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_TRUE((*missing)->sheets.empty());
}

// Each update reads the file, changes one sheet and writes the whole file back. If two such
// updates overlapped, the later write would drop what the other thread had just saved; this test
// fails when that happens at the end or when a save reports an error.
TEST(UpdateWorkbookFile, TwoThreadsReplacingTheirOwnSheetsBothSurvive)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    constexpr int kRounds = 200;
    // One list for each thread, so neither needs a lock; they are read only after both threads are
    // joined.
    std::vector<std::string> failures[2];
    const auto writer = [&](int id, const std::filesystem::path& spelling) {
        const std::string name = id == 0 ? "cuelist" : "scripts";
        for (int round = 0; round < kRounds; ++round) {
            // No file exists at the start, so whichever thread comes first creates it. From then
            // on this policy refuses an unreadable file, so a half-written workbook seen by the
            // other thread would show up as a failure.
            auto result = update_workbook_file(
                spelling, WorkbookPolicy::kFreshOnlyWhenMissing, [&](WorkbookEditor& editor) {
                    editor.replace_sheet(make_sheet(name, {{0, 0, Cell::make_float(round)}}));
                });
            if (!result) {
                failures[id].push_back(result.error());
            }
        }
    };
    // The same file under two spellings: the lock goes by the file, not the text.
    std::thread first(writer, 0, path);
    std::thread second(writer, 1, dir.path() / "." / "project.ods");
    // Both threads have to be done before the lists and the file are looked at.
    first.join();
    second.join();
    // front() is evaluated only when the check fails, and then the list has an entry.
    EXPECT_TRUE(failures[0].empty()) << failures[0].front();
    EXPECT_TRUE(failures[1].empty()) << failures[1].front();
    auto book = read_workbook_file(path);
    ASSERT_TRUE(book) << book.error();
    ASSERT_EQ(book->sheets.size(), 2u);
    // Rounds run from 0 to 199, so each sheet must hold 199; a lower number would mean that the
    // other thread had written back an older copy.
    EXPECT_EQ(book->find_sheet("cuelist")->find(0, 0)->number, kRounds - 1);
    EXPECT_EQ(book->find_sheet("scripts")->find(0, 0)->number, kRounds - 1);
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"project.ods"});
}

} // namespace
} // namespace qm::sheets
