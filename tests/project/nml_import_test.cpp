// The NML playlist import: collection keys, resolution of the first playlist, the entry limit, and the
// setlist replaced through import_setlist_file only when everything has been read.
#include "project/nml/nml_import.hpp"
#include "project/setlist_sheet.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace qm::project::nml {
namespace {

using test::TempDir;
using test::write_text;

constexpr const char* kVolume = "Macintosh HD";
// Starts and ends with the "/:" separator, so volume, folder and file name join into a key with
// nothing added between them.
constexpr const char* kDir = "/:Users/:dj/:Music/:";

// A collection entry at kVolume/kDir/`file`; no TITLE attribute when `title` is null.
std::string track(const char* title, const std::string& file)
{
    std::string out = "<ENTRY";
    // Null leaves the attribute out, while an empty string writes TITLE="". The tests need both
    // forms, though each ends as an empty title.
    if (title != nullptr) {
        out += " TITLE=\"" + std::string(title) + "\"";
    }
    // The texts go in unescaped, so callers pass what may stand in a double-quoted attribute; the
    // Latin-1 case relies on its raw byte reaching the file.
    return out + "><LOCATION DIR=\"" + kDir + "\" FILE=\"" + file + "\" VOLUME=\"" + kVolume +
           "\"/></ENTRY>\n";
}

std::string key_of(const std::string& file)
{
    // Must join the parts in the order collection_key uses: "a.mp3" gives "Macintosh
    // HD/:Users/:dj/:Music/:a.mp3". The "one character off" case asks for a.mp4 and finds nothing.
    return std::string(kVolume) + kDir + file;
}

std::string playlist_entry(const std::string& key)
{
    return "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"" + key + "\"/></ENTRY>";
}

std::string playlist_node(const std::string& name, const std::vector<std::string>& keys,
                          const std::string& subnodes = {})
{
    // The subnodes stand before PLAYLIST, so an inner playlist comes first in the file. A search
    // that went down into them would meet it before the outer node's own entries.
    std::string out = "<NODE TYPE=\"PLAYLIST\" NAME=\"" + name + "\">" + subnodes + "<PLAYLIST ENTRIES=\"" +
                      std::to_string(keys.size()) + "\" TYPE=\"LIST\" UUID=\"u\">";
    for (const auto& key : keys) {
        out += playlist_entry(key);
    }
    return out + "</PLAYLIST></NODE>";
}

std::string folder(const std::string& name, const std::string& children)
{
    return "<NODE TYPE=\"FOLDER\" NAME=\"" + name + "\"><SUBNODES>" + children + "</SUBNODES></NODE>";
}

std::string document(const std::string& collection, const std::string& tree)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\"><HEAD/>"
           "<COLLECTION>" +
           collection + "</COLLECTION><PLAYLISTS>" + tree + "</PLAYLISTS></NML>\n";
}

using Outcome = std::variant<std::vector<std::string>, std::string>; // titles, or the error text

Outcome import_text(const std::string& text)
{
    // Each call uses its own folder, so no list.nml of an earlier case can be read by mistake.
    const TempDir dir;
    write_text(dir.path() / "list.nml", text);
    auto read = read_nml_playlist(dir.path() / "list.nml");
    if (!read) {
        return read.error();
    }
    // NML playlists give no start times here: there is one zero offset for each title. The check
    // sits in the helper so that each successful case makes it.
    EXPECT_EQ(read->offsets(), std::vector<double>(read->titles().size(), 0.0));
    return read->titles();
}

// Names the list alternative of Outcome. titles({}) means a playlist was found and is empty, which
// differs from the error for no playlist at all.
Outcome titles(std::vector<std::string> list)
{
    return list;
}

TEST(NmlImport, ResolvesTheFirstPlaylistAgainstTheCollection)
{
    const std::string alpha = track("Alpha", "a.mp3");
    struct Case
    {
        std::string name;
        std::string nml;
        // Comparing two variants compares the alternative held first, so an empty list can't pass
        // for an error text.
        Outcome expected;
    };
    // Watch what becomes of an entry: a key with no match keeps its place with an empty title,
    // while an entry without PRIMARYKEY or without KEY disappears. An empty key is still a key and
    // matches a track without location. Of two tracks with one key the later wins. Folders are
    // searched depth first, and the first playlist ends the search even when it is empty.
    const std::vector<Case> cases = {
        {"key match", document(alpha, folder("$ROOT", playlist_node("P", {key_of("a.mp3")}))),
         titles({"Alpha"})},
        {"one character off", document(alpha, folder("$ROOT", playlist_node("P", {key_of("a.mp4")}))),
         titles({""})},
        {"last duplicate wins",
         document(track("Old", "a.mp3") + track("New", "a.mp3"), playlist_node("P", {key_of("a.mp3")})),
         titles({"New"})},
        {"empty key finds the last entry without location",
         document("<ENTRY TITLE=\"NoLoc1\"/><ENTRY TITLE=\"NoLoc2\"><LOCATION/></ENTRY>" + alpha,
                  playlist_node("P", {""})),
         titles({"NoLoc2"})},
        {"entry without TITLE, track listed twice, entries without key dropped",
         document(alpha + track(nullptr, "b.mp3"),
                  "<NODE TYPE=\"PLAYLIST\"><PLAYLIST>" + playlist_entry(key_of("a.mp3")) + "<ENTRY/>" +
                      playlist_entry(key_of("b.mp3")) + "<ENTRY><PRIMARYKEY TYPE=\"TRACK\"/></ENTRY>" +
                      playlist_entry(key_of("a.mp3")) + "</PLAYLIST></NODE>"),
         titles({"Alpha", "", "Alpha"})},
        {"empty P1 in a folder is found before P2",
         document(alpha, folder("$ROOT", folder("A", playlist_node("P1", {})) +
                                             playlist_node("P2", {key_of("a.mp3")}))),
         titles({})},
        {"the first of two playlists",
         document(track("x", "x.mp3") + track("y", "y.mp3") + track("z", "z.mp3"),
                  folder("$ROOT", playlist_node("P1", {key_of("x.mp3"), key_of("y.mp3")}) +
                                      playlist_node("P2", {key_of("z.mp3")}))),
         titles({"x", "y"})},
        {"a playlist's subnodes are not searched",
         document(track("x", "x.mp3") + track("y", "y.mp3"),
                  folder("$ROOT", playlist_node("P", {key_of("x.mp3")},
                                                "<SUBNODES>" + playlist_node("Inner", {key_of("y.mp3")}) +
                                                    "</SUBNODES>"))),
         titles({"x"})},
        {"a playlist node without PLAYLIST is empty",
         document(alpha,
                  folder("$ROOT", "<NODE TYPE=\"PLAYLIST\"/>" + playlist_node("P2", {key_of("a.mp3")}))),
         titles({})},
        {"a folder's own PLAYLIST is not used; 'playlist' is a folder",
         document(alpha, "<NODE TYPE=\"playlist\"><PLAYLIST>" + playlist_entry(key_of("a.mp3")) +
                             "</PLAYLIST></NODE>"),
         std::string("No playlist found in NML file")},
        {"folders only", document(alpha, folder("$ROOT", folder("A", ""))),
         std::string("No playlist found in NML file")},
        {"PLAYLISTS without NODE", document(alpha, ""), std::string("No playlist found in NML file")},
        {"no PLAYLISTS", "<NML VERSION=\"19\"><COLLECTION>" + alpha + "</COLLECTION></NML>",
         std::string("No playlist found in NML file")},
        {"not XML", "Alpha\n", std::string("Failed to parse NML file")},
        {"Latin-1 title", document(track("Caf\xE9", "a.mp3"), playlist_node("P", {key_of("a.mp3")})),
         std::string("Failed to parse NML file")},
        {"byte-order mark", "\xEF\xBB\xBF" + document(alpha, playlist_node("P", {key_of("a.mp3")})),
         titles({"Alpha"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(import_text(c.nml), c.expected);
    }
}

// `count` playlist entries over one track, `keyless` of them without PRIMARYKEY.
std::string long_playlist(int count, int keyless)
{
    std::string entries;
    for (int i = 0; i < count; ++i) {
        // The slots are i = 7, 48, 89, 130 and 171, so a run of 205 has exactly five. The counter
        // drops just at those slots, as && skips it elsewhere, and with keyless at 0 the test
        // fails each time and every entry gets its key.
        entries += i % 41 == 7 && keyless-- > 0 ? "<ENTRY/>" : playlist_entry(key_of("a.mp3"));
    }
    return document(track("Alpha", "a.mp3"),
                    "<NODE TYPE=\"PLAYLIST\"><PLAYLIST>" + entries + "</PLAYLIST></NODE>");
}

TEST(NmlImport, AllowsTwoHundredEntriesCountedAfterDroppingKeylessOnes)
{
    EXPECT_EQ(import_text(long_playlist(200, 0)), titles(std::vector<std::string>(200, "Alpha")));
    // One entry past the limit refuses the whole playlist instead of cutting it to 200, and the
    // message carries the real count.
    EXPECT_EQ(import_text(long_playlist(201, 0)),
              Outcome(std::string("Playlist has too many entries (201), maximum allowed is 200")));
    // 205 entries less 5 without key leave exactly 200, so this passes just when the limit is
    // checked after the dropping.
    EXPECT_EQ(import_text(long_playlist(205, 5)), titles(std::vector<std::string>(200, "Alpha")));
}

TEST(NmlImport, ReplacesTheSetlistThroughTheSetlistImportOnlyOnSuccess)
{
    const TempDir dir;
    SharedSetlist setlist;
    // The offset is not zero, so it shows whether the old entries survived: a successful import
    // would write 0.
    setlist.manager.replace_entries({"Kept"}, {12.5});
    setlist.manager.fuzzy_matching = false;
    const auto unchanged = [&] {
        EXPECT_EQ(setlist.manager.titles(), std::vector<std::string>{"Kept"});
        EXPECT_EQ(setlist.manager.offsets(), std::vector<double>{12.5});
    };

    // Cut off inside COLLECTION, so the parse fails at the end of the text.
    write_text(dir.path() / "notxml.nml", "<NML><COLLECTION>");
    write_text(dir.path() / "latin1.nml",
               document(track("Caf\xE9", "a.mp3"), playlist_node("P", {key_of("a.mp3")})));
    write_text(dir.path() / "empty-tree.nml", document(track("Alpha", "a.mp3"), ""));
    write_text(dir.path() / "long.nml", long_playlist(201, 0));
    // A folder with the right extension: the path exists, but can't be read as a file.
    std::filesystem::create_directory(dir.path() / "folder.nml");
    // missing.nml is not created above. Reading and parsing failures share one message for the
    // user, while an absent playlist and a too long one have their own.
    const std::vector<std::pair<std::string, std::string>> failures = {
        {"missing.nml", "Failed to parse NML file"},
        {"folder.nml", "Failed to parse NML file"},
        {"notxml.nml", "Failed to parse NML file"},
        {"latin1.nml", "Failed to parse NML file"},
        {"empty-tree.nml", "No playlist found in NML file"},
        {"long.nml", "Playlist has too many entries (201), maximum allowed is 200"},
    };
    for (const auto& [name, error] : failures) {
        SCOPED_TRACE(name);
        // Made anew for each file, so the counts below belong to one import.
        const test::LogCapture log({spdlog::default_logger()});
        const auto imported = import_setlist_file(setlist, dir.path() / name, 30.0);
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error(), error);
        unchanged();
        // The reason of a parse failure goes to DEBUG only.
        EXPECT_EQ(log.count_starting("debug NML file"), error == "Failed to parse NML file" ? 1U : 0U);
        // The total equals the number of debug lines, so a failed import logs nothing at a higher
        // level.
        EXPECT_EQ(log.lines().size(), log.count_starting("debug "));
    }

    // The capital extension has to be recognised as NML too.
    write_text(dir.path() / "show.NML",
               document(track("Alpha", "a.mp3") + track("", "e.mp3"),
                        folder("$ROOT", playlist_node("Show", {key_of("a.mp3"), key_of("e.mp3"),
                                                               key_of("a.mp3"), key_of("gone.mp3")}))));
    // Standard output is captured around the one call, to show that a successful import prints
    // nothing.
    testing::internal::CaptureStdout();
    const auto imported = import_setlist_file(setlist, dir.path() / "show.NML", 25.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(imported) << imported.error();
    // The two empty titles have different causes: e.mp3 is in the collection with an empty TITLE,
    // and gone.mp3 is not in it.
    EXPECT_EQ(setlist.manager.titles(), (std::vector<std::string>{"Alpha", "", "Alpha", ""}));
    EXPECT_EQ(setlist.manager.offsets(), std::vector<double>(4, 0.0));
    // The import replaces the entries and leaves this setting as it was set above.
    EXPECT_FALSE(setlist.manager.fuzzy_matching);
}

TEST(NmlImport, CollectionKeysJoinTheLocationTexts)
{
    RawEntry entry;
    EXPECT_EQ(collection_key(entry), "");
    entry.location = RawLocation{};
    // A location with no parts gives the same key as no location, which is why an empty playlist
    // key can find such tracks.
    EXPECT_EQ(collection_key(entry), "");
    entry.location->file = "t.mp3";
    entry.location->volume = "V";
    // The absent folder adds nothing, not even a separator.
    EXPECT_EQ(collection_key(entry), "Vt.mp3");
    entry.location->dir = "/:d/:";
    EXPECT_EQ(collection_key(entry), "V/:d/:t.mp3");
}

} // namespace
} // namespace qm::project::nml
