// state.json: the exact default text, the folding of the lists, the fallbacks and the safe save.
#include "state/app_state.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qm {
namespace {

// Checks the state record in both directions: save_app_state writes it to disk, load_app_state
// reads it back, and parse_app_state is fed hand-written texts without a file. Tests that touch
// the disk each make their own ScratchDir, so they share no files and can run in any order.
// LogCapture collects the log lines whose wording is checked along with the results. This constant
// is the byte-for-byte form of an untouched AppStateFile. It starts at the brace and has no
// newline after the last one, so a change of indentation, member order or ending fails the
// comparisons.
constexpr std::string_view kDefaultText = R"json({
  "sources": [
    0,
    0,
    0,
    0
  ],
  "deck_assignments": [
    1,
    2,
    3,
    4
  ],
  "extra_sources": [
    0,
    0
  ],
  "extra_deck_assignments": [
    5,
    6
  ],
  "mixer_assignment": 0,
  "mixer_source": 0,
  "project_name": "",
  "chat_username": ""
})json";

// Builds an expected record that differs from the defaults in the two lists alone. The default for
// decks must stay equal to the AppStateFile default, 1 to 6, because the cases that give only
// sources rely on it.
AppStateFile with_sources(std::array<std::uint32_t, 6> sources,
                          std::array<std::uint8_t, 6> decks = {1, 2, 3, 4, 5, 6})
{
    AppStateFile s;
    s.sources = sources;
    s.deck_assignments = decks;
    return s;
}

TEST(AppStateText, DefaultRecordIsWrittenExactlyAndSavesAreRepeatable)
{
    EXPECT_EQ(serialize_app_state(AppStateFile{}), kDefaultText);

    test::ScratchDir dir;
    const auto path = dir / "state.json";
    AppStateFile state;
    // The largest u32 sits in the sixth slot, which is written to extra_sources, so the round trip
    // covers the top of the range and the second list at once.
    state.sources = {0x7F000001u, 2, 3, 4, 5, 4294967295u};
    state.deck_assignments = {6, 5, 4, 3, 2, 0};
    state.mixer_source = 42;
    state.mixer_assignment = 255;
    // The quotes and the newline need escaping in JSON and must come back unchanged; the name
    // below does the same for a letter outside ASCII.
    state.project_name = "Gig \"night\"\n";
    state.chat_username = "Zoë";
    ASSERT_TRUE(save_app_state(state, path));
    const std::string first = test::read_text(path);
    ASSERT_TRUE(save_app_state(state, path));
    EXPECT_EQ(test::read_text(path), first);
    EXPECT_EQ(load_app_state(path), state);
    // Two saves leave the target alone in the folder: no temporary file, and no backups folder, as
    // the file being replaced could be parsed.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"state.json"});
}

TEST(AppStateRead, ListsFoldIntoTheSixSlots)
{
    struct Case
    {
        std::string text;
        AppStateFile expected;
    };
    AppStateFile gig;
    gig.project_name = "Gig";
    // sources fills the slots from the first and entries past the sixth are dropped; extra_sources
    // then overwrites from the fifth. So 1 to 6 with extras 7, 8 gives 1, 2, 3, 4, 7, 8, while an
    // empty extra list leaves a 5 in slot five. Slots that nothing reaches keep their default:
    // decks [9] gives 9, 2, 3, 4, 5, 6. Six zero decks count as unset and give the defaults, but
    // one nonzero entry keeps the zeros around it.
    const std::vector<Case> cases = {
        {"{}", AppStateFile{}},
        {R"({"project_name": "Gig"})", gig},
        {R"({"sources": [1, 2, 3, 4, 5, 6]})", with_sources({1, 2, 3, 4, 5, 6})},
        {R"({"sources": [1, 2, 3, 4, 5, 6], "extra_sources": [7, 8]})", with_sources({1, 2, 3, 4, 7, 8})},
        {R"({"sources": [1, 2, 3, 4, 5, 6, 9, 9]})", with_sources({1, 2, 3, 4, 5, 6})},
        {R"({"sources": [1, 2, 3, 4, 5], "extra_sources": []})", with_sources({1, 2, 3, 4, 5, 0})},
        {R"({"sources": [1], "extra_sources": [7]})", with_sources({1, 0, 0, 0, 7, 0})},
        {R"({"deck_assignments": [0, 0, 0, 0], "extra_deck_assignments": [0, 0]})", AppStateFile{}},
        {R"({"deck_assignments": [0, 0, 0, 0], "extra_deck_assignments": [3, 0]})",
         with_sources({}, {0, 0, 0, 0, 3, 0})},
        {R"({"deck_assignments": [9]})", with_sources({}, {9, 2, 3, 4, 5, 6})},
        {R"({"deck_assignments": [1, 2, 3, 4, 7, 8], "extra_deck_assignments": [9]})",
         with_sources({}, {1, 2, 3, 4, 9, 8})},
        {R"({"other": {"any": [null, true]}, "mixer_source": 4294967295, "mixer_assignment": 7})",
         [] {
             // The unknown member, with its nested list, must be skipped without an error and
             // leave no mark, so just the two mixer fields differ from the defaults.
             AppStateFile s;
             s.mixer_source = 4294967295u;
             s.mixer_assignment = 7;
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_app_state(c.text);
        // Must be an ASSERT: the next line dereferences the result, which holds a record only on
        // success.
        ASSERT_TRUE(parsed) << parsed.error().to_string();
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(AppStateRead, MissingOrBadFilesFallBackToTheDefaultsWithOneLine)
{
    struct Case
    {
        std::optional<std::string> content; // none: no file
        // Written without the path, since the scratch folder is known only at run time; the loop
        // puts it in.
        std::string log;
        spdlog::level::level_enum level = spdlog::level::err;
    };
    // Whatever the error, the result is the full default record, not a half-read one. For a bad
    // number the column is that of its last digit: in the 4294967296 row, one above the u32 range,
    // the digits fill columns 14 to 23. A duplicate field is caught at the closing quote of the
    // second key, column 26, before its value is read.
    const std::vector<Case> cases = {
        // A first start has no file: nothing is wrong.
        {std::nullopt, "No state file yet: starting with the default routing", spdlog::level::info},
        {"", "Failed to parse state file: EOF while parsing a value at line 1 column 0"},
        {"[1, 2]", "Failed to parse state file: invalid type: sequence, expected struct AppStateFile at line "
                   "1 column 0"},
        {R"({"sources": [1], "sources": [2]})",
         "Failed to parse state file: duplicate field `sources` at line 1 column 26"},
        {R"({"sources": [4294967296]})",
         "Failed to parse state file: invalid value: integer `4294967296`, expected u32 at line 1 column 23"},
        {R"({"sources": [-1]})",
         "Failed to parse state file: invalid value: integer `-1`, expected u32 at line 1 column 15"},
        {R"({"deck_assignments": [1.5]})",
         "Failed to parse state file: invalid type: floating point `1.5`, expected u8 at line 1 column 25"},
        {R"({"sources": [null]})",
         "Failed to parse state file: invalid type: null, expected u32 at line 1 column 17"},
        {R"({"mixer_source": null})",
         "Failed to parse state file: invalid type: null, expected u32 at line 1 column 21"},
        {R"({"project_name": 5})",
         "Failed to parse state file: invalid type: integer `5`, expected a string at line 1 column 18"},
        {R"({"sources": 5})",
         "Failed to parse state file: invalid type: integer `5`, expected a sequence at line 1 column 13"},
        {"{} {}", "Failed to parse state file: trailing characters at line 1 column 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.value_or("<none>"));
        test::ScratchDir dir;
        const auto path = dir / "state.json";
        if (c.content) {
            test::write_text(path, *c.content);
        }
        test::LogCapture capture;
        EXPECT_EQ(load_app_state(path), AppStateFile{});
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, c.level);
        // The message names the file after its fixed words.
        const std::string prefix = c.log.substr(0, c.log.find(": ") + 2);
        EXPECT_EQ(lines[0].text, prefix + path.string() + ": " + c.log.substr(prefix.size()));
    }
}

TEST(AppStateSave, UnparsableFileIsMovedToBackupsBeforeTheSave)
{
    test::ScratchDir dir;
    const auto path = dir / "state.json";
    test::write_text(path, "{ not json");
    test::LogCapture capture;
    EXPECT_EQ(load_app_state(path), AppStateFile{});
    EXPECT_EQ(test::read_text(path), "{ not json"); // loading touches nothing

    // The save itself must notice that the existing file cannot be parsed and move it away first,
    // or the old bytes would be lost.
    ASSERT_TRUE(save_app_state(AppStateFile{}, path));
    EXPECT_EQ(test::read_text(path), kDefaultText);
    std::vector<std::filesystem::path> backups;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "backups")) {
        backups.push_back(entry.path());
    }
    ASSERT_EQ(backups.size(), 1u);
    const std::string name = backups[0].filename().string();
    // The stamp comes from the clock, so the length and the prefix are compared instead of the
    // full name.
    EXPECT_EQ(name.size(), std::string("state-20260101_000000.json").size()) << name;
    EXPECT_EQ(name.rfind("state-", 0), 0u) << name;
    EXPECT_EQ(test::read_text(backups[0]), "{ not json");
    const auto lines = capture.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, spdlog::level::warn);
    EXPECT_NE(lines.back().text.find("Moved unreadable file"), std::string::npos);

    // A good file is simply replaced.
    ASSERT_TRUE(save_app_state(with_sources({1, 2, 3, 4, 5, 6}), path));
    // The file now holds the text of the previous save, which parses, so the count of backups
    // stays at one. The empty braces are the end iterator.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "backups"), {}), 1);
}

TEST(AppStateSave, FailuresAreLoggedAndNothingIsLeftBehind)
{
    test::ScratchDir dir;
    {
        test::LogCapture capture;
        // The parent folder does not exist, and the save reports that instead of creating it.
        const auto path = dir / "missing" / "state.json";
        const auto saved = save_app_state(AppStateFile{}, path);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), path.string() + ": No such file or directory (os error 2)");
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "Failed to create state file: " + path.string() +
                                     ": No such file or directory (os error 2)");
    }
    {
        // Renaming over a folder fails after the temporary file was written.
        std::filesystem::create_directory(dir / "state.json");
        // The nested file shows afterwards that the folder in the way kept its contents.
        std::filesystem::create_directory(dir / "state.json" / "inside");
        test::write_text(dir / "state.json" / "inside" / "x", "x");
        test::LogCapture capture;
        EXPECT_FALSE(save_app_state(AppStateFile{}, dir / "state.json"));
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        // The wording tells the stage: "create" above, when no temporary file could be made, and
        // "write" here, when the later rename failed.
        EXPECT_EQ(lines[0].text, "Failed to write state file: " + (dir / "state.json").string() +
                                     ": Is a directory (os error 21)");
        EXPECT_TRUE(std::filesystem::exists(dir / "state.json" / "inside" / "x"));
        for (const std::string& name : dir.names()) {
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        }
    }
}

TEST(AppStatePath, FollowsTheConfigurationDirectory)
{
    EXPECT_EQ(app_state_path(std::filesystem::path("/c/QuillmarshViewerPro")),
              "/c/QuillmarshViewerPro/state.json");
    // Without a configuration directory the path is relative, so the file lands in the working
    // directory.
    EXPECT_EQ(app_state_path(std::nullopt), "state.json");
}

} // namespace
} // namespace qm
