// Hostile NML files: deep nesting, entity expansion and an oversized file fail with the import's text,
// in bounded memory, and leave the setlist as it was. A binary of its own, so that the peak resident
// size it watches is its own.
#include "project/nml/nml_import.hpp"
#include "project/nml/nml_reader.hpp"
#include "project/setlist_sheet.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/sanitizers.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qm::project::nml {
namespace {

using test::TempDir;
using test::write_text;

std::size_t peak_resident_bytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// Imports `path` into a setlist holding one entry; expects "Failed to parse NML file" with `reason` on
// the DEBUG line, the entry kept, and the peak resident size to grow by less than `budget`.
void expect_refused(const std::filesystem::path& path, const std::string& reason, std::size_t budget)
{
    const test::LogCapture log({spdlog::default_logger()});
    SharedSetlist setlist;
    setlist.manager.replace_entries({"Kept"}, {3.0});
    const std::size_t before = peak_resident_bytes();
    const auto imported = import_setlist_file(setlist, path, 25.0);
    const std::size_t grown = peak_resident_bytes() - before;
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error(), "Failed to parse NML file");
    EXPECT_EQ(log.count_containing(reason), 1U) << testing::PrintToString(log.lines());
    EXPECT_EQ(setlist.manager.titles(), std::vector<std::string>{"Kept"});
    EXPECT_EQ(setlist.manager.offsets(), std::vector<double>{3.0});
    if (!qm::test::kAddressSanitizer) {
        EXPECT_LT(grown, budget) << "peak resident size grew by " << grown << " bytes";
    }
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(NmlHostile, HundredThousandNestedElementsFail)
{
    const TempDir dir;
    std::string text = "<NML><PLAYLISTS>";
    for (int i = 0; i < 100000; ++i) {
        text += "<NODE><SUBNODES>";
    }
    for (int i = 0; i < 100000; ++i) {
        text += "</SUBNODES></NODE>";
    }
    text += "</PLAYLISTS></NML>";
    write_text(dir.path() / "deep.nml", text);
    expect_refused(dir.path() / "deep.nml", "nested deeper than 256", 256 * kMiB);
}

// Elements nested to the depth bound read; one level deeper fails. A playlist under folders at the
// bound still imports.
TEST(NmlHostile, DepthBoundIsExact)
{
    const auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) {
            text += "<X>";
        }
        for (int i = 0; i < depth; ++i) {
            text += "</X>";
        }
        return text;
    };
    EXPECT_TRUE(read_nml_document(nested(kMaxNmlDepth)));
    EXPECT_FALSE(read_nml_document(nested(kMaxNmlDepth + 1)));

    // NML and PLAYLISTS, `folders` NODE and SUBNODES pairs, then NODE, PLAYLIST, ENTRY and PRIMARYKEY.
    const auto playlist_under = [](int folders) {
        std::string text = "<NML><PLAYLISTS>";
        for (int i = 0; i < folders; ++i) {
            text += "<NODE><SUBNODES>";
        }
        text += "<NODE TYPE='PLAYLIST'><PLAYLIST><ENTRY><PRIMARYKEY KEY='k'/></ENTRY></PLAYLIST></NODE>";
        for (int i = 0; i < folders; ++i) {
            text += "</SUBNODES></NODE>";
        }
        return text + "</PLAYLISTS></NML>";
    };
    const int folders = (kMaxNmlDepth - 6) / 2;
    const auto read = read_nml_document(playlist_under(folders));
    ASSERT_TRUE(read) << read.error();
    const auto setlist = setlist_of_nml(*read);
    ASSERT_TRUE(setlist) << setlist.error();
    EXPECT_EQ(setlist->titles(), std::vector<std::string>{""});
    EXPECT_FALSE(read_nml_document(playlist_under(folders + 1)));
}

TEST(NmlHostile, EntityExpansionIsNeverExpanded)
{
    const TempDir dir;
    std::string doctype = "<!DOCTYPE NML [\n<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i < 10; ++i) {
        doctype += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) {
            doctype += "&lol" + std::to_string(i - 1) + ";";
        }
        doctype += "\">\n";
    }
    doctype += "]>\n";
    const std::string playlist = "<PLAYLISTS><NODE TYPE='PLAYLIST'><PLAYLIST><ENTRY><PRIMARYKEY "
                                 "KEY='k'/></ENTRY></PLAYLIST></NODE></PLAYLISTS>";
    write_text(dir.path() / "attribute.nml",
               doctype + "<NML><COLLECTION><ENTRY TITLE='&lol9;'/></COLLECTION>" + playlist + "</NML>");
    write_text(dir.path() / "text.nml",
               doctype + "<NML><COLLECTION><ENTRY>&lol9;</ENTRY></COLLECTION>" + playlist + "</NML>");
    expect_refused(dir.path() / "attribute.nml", "unknown entity '&lol9;'", 16 * kMiB);
    expect_refused(dir.path() / "text.nml", "unknown entity '&lol9;'", 16 * kMiB);

    // The same DOCTYPE with no reference to its entities is passed over.
    write_text(dir.path() / "unused.nml",
               doctype + "<NML><COLLECTION><ENTRY TITLE='t'><LOCATION FILE='k'/></ENTRY></COLLECTION>" +
                   playlist + "</NML>");
    SharedSetlist setlist;
    ASSERT_TRUE(import_setlist_file(setlist, dir.path() / "unused.nml", 25.0));
    EXPECT_EQ(setlist.manager.titles(), std::vector<std::string>{"t"});
}

// `count` copies of `element` inside one root, written in pieces so that the test's own memory does not
// raise the peak it watches.
void write_repeated(const std::filesystem::path& path, const std::string& head, const std::string& element,
                    std::size_t count, const std::string& tail)
{
    std::ofstream out(path, std::ios::binary);
    out << head;
    std::string chunk;
    for (int i = 0; i < 4096; ++i) {
        chunk += element;
    }
    for (std::size_t written = 0; written < count; written += 4096) {
        out << chunk;
    }
    out << tail;
}

// Tiny elements whose records would take many times their bytes: refused before they are made.
TEST(NmlHostile, ManyEmptyEntriesFailBeforeTheirRecordsAreMade)
{
    const TempDir dir;
    write_repeated(dir.path() / "entries.nml", "<NML><COLLECTION>", "<ENTRY/>", 3'000'000,
                   "</COLLECTION></NML>");
    expect_refused(dir.path() / "entries.nml", "more than 2147483648 bytes to read in COLLECTION",
                   512 * kMiB);
}

// So many elements that their parsed tree alone would pass the bound: refused before parsing.
TEST(NmlHostile, DenseElementsFailBeforeParsing)
{
    const TempDir dir;
    write_repeated(dir.path() / "dense.nml", "<NML>", "<a/>", 35'000'000, "</NML>");
    expect_refused(dir.path() / "dense.nml", "not read: more than 2147483648 bytes to read before parsing",
                   200 * kMiB);
}

// A value past the attribute limit ends the read where it shows: the rest of the file never reaches
// memory.
TEST(NmlHostile, AnAttributePastTheLimitStopsTheReadThere)
{
    const TempDir dir;
    write_repeated(dir.path() / "title.nml", "<NML><COLLECTION><ENTRY TITLE='", std::string(16384, 'x'), 4096,
                   "'/></COLLECTION></NML>");
    expect_refused(dir.path() / "title.nml", "an attribute value longer than 1048576 bytes at offset 31",
                   16 * kMiB);
}

// The limit is exact, holds for a document read from memory too, and counts only values in tags:
// quotes in comments, CDATA, processing instructions, declarations and text open no value.
TEST(NmlHostile, TheAttributeLimitCountsValuesInTagsOnly)
{
    const std::string playlist = "<PLAYLISTS><NODE TYPE='PLAYLIST'><PLAYLIST><ENTRY><PRIMARYKEY "
                                 "KEY='k'/></ENTRY></PLAYLIST></NODE></PLAYLISTS>";
    const auto document = [&](const std::string& inside, const std::string& title) {
        return "<?xml version='1.0'?><!DOCTYPE NML [<!ENTITY a \"'\">]><NML>" + inside +
               "<COLLECTION><ENTRY TITLE=\"" + title + "\"><LOCATION FILE='k'/></ENTRY></COLLECTION>" +
               playlist + "</NML>";
    };
    const std::string at_limit(kMaxNmlAttributeBytes, 't');
    // Each lone quote is followed by more text than a value may hold.
    const std::string long_text(2 * kMaxNmlAttributeBytes, 'z');
    const std::string quotes = "<!-- it's -->" + long_text + "<![CDATA[ \" ]]>" + long_text + "<?pi it's?>" +
                               long_text + "<X>it's</X>" + long_text;
    struct Case
    {
        std::string name;
        std::string text;
        std::size_t title_bytes; // 0: refused
    };
    const Case cases[] = {
        {"at the limit", document("", at_limit), at_limit.size()},
        {"one byte over", document("", at_limit + "t"), 0},
        {"quotes outside tags", document(quotes, "short"), 5},
    };
    const TempDir dir;
    for (const auto& c : cases) {
        const auto path = dir.path() / (c.name + ".nml");
        write_text(path, c.text);
        SharedSetlist setlist;
        const auto imported = import_setlist_file(setlist, path, 25.0);
        const auto parsed = read_nml_document(c.text);
        if (c.title_bytes == 0) {
            ASSERT_FALSE(imported) << c.name;
            ASSERT_FALSE(parsed) << c.name;
            EXPECT_EQ(parsed.error(), "a value longer than 1048576 bytes in TITLE in ENTRY at offset 71");
            continue;
        }
        ASSERT_TRUE(imported) << c.name << ": " << imported.error();
        ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
        ASSERT_EQ(setlist.manager.titles().size(), 1u) << c.name;
        EXPECT_EQ(setlist.manager.titles()[0].size(), c.title_bytes) << c.name;
    }
}

TEST(NmlHostile, OversizedSparseFileIsRefusedBeforeReading)
{
    const TempDir dir;
    const auto path = dir.path() / "huge.nml";
    write_text(path, "<NML><COLLECTION>");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(300 * kMiB)), 0);
    expect_refused(path, "File larger than 268435456 bytes", 16 * kMiB);
}

} // namespace
} // namespace qm::project::nml
