// Rewriting a workbook: the policies over missing, unopenable and unreadable files, refusals that
// leave everything as it was, and writers on two threads.
#include "sheets/workbook_file.hpp"

#include "sheets_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace qm::sheets {
namespace {

using namespace test;

std::vector<std::string> listing(const std::filesystem::path& dir)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        out.push_back(std::filesystem::relative(entry.path(), dir).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

const WorkbookEdit kWriteCuelist = [](WorkbookEditor& editor) {
    editor.replace_sheet(make_sheet("cuelist", {{0, 0, Cell::make_text("Track")}}));
};

TEST(UpdateWorkbookFile, PoliciesDecideWhatHappensToFilesThatCannotServe)
{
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
    struct Case
    {
        WorkbookPolicy policy;
        Start start;
        Outcome outcome;
    };
    using P = WorkbookPolicy;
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
        const auto before = listing(dir.path());
        const auto bytes = std::filesystem::is_regular_file(path) ? read_text(path) : "";
        auto result = update_workbook_file(path, c.policy, kWriteCuelist);
        switch (c.outcome) {
        case Outcome::kRefused:
            ASSERT_FALSE(result) << label;
            EXPECT_EQ(listing(dir.path()), before) << label;
            if (c.start != Start::kFolder) {
                EXPECT_EQ(read_text(path), bytes) << label;
            }
            break;
        case Outcome::kWritten: {
            ASSERT_TRUE(result) << label << ": " << result.error();
            EXPECT_FALSE(result->backup) << label;
            auto book = read_workbook_file(path);
            ASSERT_TRUE(book) << label;
            EXPECT_EQ(book->sheets.back().name, "cuelist") << label;
            EXPECT_EQ(book->sheets.size(), c.start == Start::kWorkbook ? 2u : 1u) << label;
            EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"project.ods"}) << label;
            break;
        }
        case Outcome::kBackedUpAndFresh: {
            ASSERT_TRUE(result) << label << ": " << result.error();
            ASSERT_TRUE(result->backup && result->replaced_unreadable) << label;
            EXPECT_EQ(*result->replaced_unreadable,
                      "not a readable spreadsheet: not a zip archive (Not a zip archive)");
            EXPECT_EQ(result->backup->parent_path(), dir.path() / "backups");
            EXPECT_EQ(read_text(*result->backup), "not a workbook");
            auto book = read_workbook_file(path);
            ASSERT_TRUE(book) << label;
            ASSERT_EQ(book->sheets.size(), 1u);
            break;
        }
        }
    }
}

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
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        const auto bytes = read_text(path);
        auto result = update_workbook_file(path, WorkbookPolicy::kReplaceUnreadable, kWriteCuelist);
        ASSERT_FALSE(result) << readable;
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
    EXPECT_EQ(result.error(), "Not a directory (os error 20)");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"blocker"});
}

TEST(UpdateWorkbookFile, TwoThreadsReplacingTheirOwnSheetsBothSurvive)
{
    TempDir dir;
    const auto path = dir.path() / "project.ods";
    constexpr int kRounds = 200;
    std::vector<std::string> failures[2];
    const auto writer = [&](int id, const std::filesystem::path& spelling) {
        const std::string name = id == 0 ? "cuelist" : "scripts";
        for (int round = 0; round < kRounds; ++round) {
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
    first.join();
    second.join();
    EXPECT_TRUE(failures[0].empty()) << failures[0].front();
    EXPECT_TRUE(failures[1].empty()) << failures[1].front();
    auto book = read_workbook_file(path);
    ASSERT_TRUE(book) << book.error();
    ASSERT_EQ(book->sheets.size(), 2u);
    EXPECT_EQ(book->find_sheet("cuelist")->find(0, 0)->number, kRounds - 1);
    EXPECT_EQ(book->find_sheet("scripts")->find(0, 0)->number, kRounds - 1);
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"project.ods"});
}

} // namespace
} // namespace qm::sheets
