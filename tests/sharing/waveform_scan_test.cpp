// The waveform scan over a temporary cache folder: six entries always, the header's checks each logged
// once per change, a file read again only when its stamp changes (keeping its record when the content
// is the same), a title on two decks, a file removed, a folder in a file's place, the digests as
// md5sum and sha256sum give them, and a file too large for the upload header.
#include "sharing/waveform_scan.hpp"

#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "util/text.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::sharing {
namespace {

namespace fs = std::filesystem;

// Builds a file with the two header fields the scan reads, both little-endian: the rate at bytes 8
// to 11 and the samples per pixel at 12 to 15. All other bytes are `fill`.
std::vector<std::uint8_t> waveform_bytes(std::int32_t rate, std::int32_t samples_per_px, std::size_t size,
                                         std::uint8_t fill = 0x5a)
{
    std::vector<std::uint8_t> bytes(size, fill);
    const auto put = [&](std::size_t at, std::int32_t value) {
        const auto v = static_cast<std::uint32_t>(value);
        // The bound on `size` lets a test ask for a file that ends inside a field. With 15 bytes
        // the last byte of samples per pixel is left out.
        for (std::size_t i = 0; i < 4 && at + i < size; ++i) {
            bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    };
    put(8, rate);
    put(12, samples_per_px);
    return bytes;
}

class WaveformScanTest : public ::testing::Test
{
  protected:
    // The file name holds the md5 of the title, not the title, so titles with spaces or slashes
    // still give a plain file name.
    fs::path file_of(const std::string& title) const { return cache() / (compute_md5_hex(title) + ".rwf"); }
    // Replaces the whole content and thereby sets a new modification time too. The folder has to
    // exist, which SetUp() sees to.
    void write(const std::string& title, const std::vector<std::uint8_t>& bytes) const
    {
        std::ofstream out(file_of(title), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A new modification time, the content as it was.
    void touch(const std::string& title) const
    {
        // The access time becomes now; the modification time is a fixed value with a nanosecond
        // part that the test can look for in the stamp.
        struct timespec times[2] = {{0, UTIME_NOW}, {1'700'000'000, 123'456'789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file_of(title).c_str(), times, 0), 0);
    }
    // Passes the last result back in. Kept records, the seq counter and the messages logged once
    // all depend on this state carrying over.
    void scan() { state = scan_cached_waveforms(titles, state, cache()); }
    fs::path cache() const { return dir.path() / "cache"; }

    test::TempDir dir{"qm-waveform-scan"};
    web::DeckTitleList titles{};
    WaveformScan state;
    test::LogCapture log;

    void SetUp() override { fs::create_directories(cache()); }
};

TEST_F(WaveformScanTest, HeaderChecksAndTheirMessagesOncePerChange)
{
    // One case per deck: usable, one byte short, two bad header values, no title, and a title
    // without a file.
    titles = {"ok", "short", "rate zero", "negative spp", "", "missing"};
    write("ok", waveform_bytes(44100, 441, 16));
    write("short", waveform_bytes(44100, 441, 15));
    write("rate zero", waveform_bytes(0, 441, 64));
    write("negative spp", waveform_bytes(44100, -1, 64));
    scan();
    // Nothing has changed since the first scan, so this one must add no message and take no new
    // seq.
    scan();

    ASSERT_EQ(state.entries.size(), 6u);
    ASSERT_TRUE(state.entries[0].waveform);
    // 44100 samples per second at 441 samples per pixel make 100 pixels per second. The file is 16
    // bytes long, just enough for both fields and accepted with nothing after them.
    EXPECT_DOUBLE_EQ(state.entries[0].waveform->px_per_s, 100.0);
    EXPECT_EQ(state.entries[0].waveform->size(), 16u);
    EXPECT_EQ(state.entries[0].waveform->seq, 1u);
    for (std::size_t deck = 1; deck < 6; ++deck) {
        EXPECT_FALSE(state.entries[deck].waveform) << deck;
    }
    // The stamp is what stops the scan from reading, and warning about, the same bad file again. A
    // missing file has none.
    EXPECT_TRUE(state.entries[1].stamp) << "an unusable file keeps its stamp";
    EXPECT_FALSE(state.entries[5].stamp);
    // Only the usable file took a number; the refused ones leave the counter alone.
    EXPECT_EQ(state.counter, 1u);

    EXPECT_EQ(
        log.count("warning skerrowlane: waveform " + compute_md5_hex("short") + " is too short for a header"),
        1u);
    EXPECT_EQ(log.count("warning skerrowlane: waveform " + compute_md5_hex("rate zero") +
                        " has a bad header (rate 0, samples/px 441); not uploading it"),
              1u);
    EXPECT_EQ(log.count("warning skerrowlane: waveform " + compute_md5_hex("negative spp") +
                        " has a bad header (rate 44100, samples/px -1); not uploading it"),
              1u);
    EXPECT_EQ(log.count_containing("missing"), 0u);

    // The short file changes: looked at, and reported, again.
    write("short", waveform_bytes(44100, 441, 14));
    scan();
    EXPECT_EQ(log.count_containing("is too short"), 2u);
}

TEST_F(WaveformScanTest, RereadOnlyOnChangeKeepingTheRecordForTheSameContent)
{
    titles = {"track"};
    write("track", waveform_bytes(48000, 480, 4000));
    scan();
    // Records compare by identity, not by content, so the equality checks below show that the very
    // same record was kept.
    const auto first = state.entries[0].waveform;
    ASSERT_TRUE(first);

    scan();
    EXPECT_EQ(state.entries[0].waveform, first) << "an unchanged stamp is not read again";

    // The new stamp forces another read. The content turns out the same, so the record stays and
    // its users see no new revision.
    touch("track");
    scan();
    EXPECT_NE(state.entries[0].stamp->seconds, 0);
    EXPECT_EQ(state.entries[0].stamp->nanoseconds, 123'456'789u);
    EXPECT_EQ(state.entries[0].waveform, first) << "same content: same record, same seq";
    EXPECT_EQ(state.counter, 1u);

    auto bytes = waveform_bytes(48000, 480, 4000);
    // One byte past the header changes, so size, rate and samples per pixel stay the same and the
    // digest alone reveals the change.
    bytes[3000] ^= 0xff;
    write("track", bytes);
    scan();
    ASSERT_TRUE(state.entries[0].waveform);
    EXPECT_NE(state.entries[0].waveform->rev, first->rev);
    EXPECT_EQ(state.entries[0].waveform->seq, 2u);

    // Removal clears the stamp along with the waveform, so a file that comes back is looked at
    // afresh.
    fs::remove(file_of("track"));
    scan();
    EXPECT_FALSE(state.entries[0].waveform);
    EXPECT_FALSE(state.entries[0].stamp);
}

TEST_F(WaveformScanTest, OneTitleOnTwoDecksGivesTwoRecordsWithConsecutiveSeq)
{
    titles = {"", "same", "", "same"};
    write("same", waveform_bytes(44100, 100, 100));
    scan();
    // These are references into `state`, good for the checks up to the next scan(), which replaces
    // the entries; the later checks go through `state` again.
    const auto& a = state.entries[1].waveform;
    const auto& b = state.entries[3].waveform;
    ASSERT_TRUE(a && b);
    // Each deck gets its own record although both come from one file. The seq follows the deck
    // order, so the later deck has the higher one.
    EXPECT_NE(a, b);
    EXPECT_EQ(a->md5, b->md5);
    EXPECT_EQ(a->rev, b->rev);
    EXPECT_EQ(a->seq + 1, b->seq);

    // The deck changes to another title: its entry starts again.
    titles[3] = "other";
    // No file exists for the new title, so the old title's waveform must not linger on the deck.
    scan();
    EXPECT_FALSE(state.entries[3].waveform);
    EXPECT_EQ(state.entries[3].title, "other");
}

TEST_F(WaveformScanTest, AFolderInAFilesPlaceIsOneWarningAndTheOthersAreScanned)
{
    titles = {"folder", "fine"};
    // A path that exists but can't be read as a file is a different case from a missing one, which
    // logs nothing.
    fs::create_directories(file_of("folder"));
    write("fine", waveform_bytes(44100, 441, 32));
    scan();
    scan();
    EXPECT_FALSE(state.entries[0].waveform);
    EXPECT_TRUE(state.entries[1].waveform);
    // Matches the start of the line only, since the reason after the colon is the system's own
    // text.
    EXPECT_EQ(log.count_starting("warning skerrowlane: can't read " + file_of("folder").string() + ": "), 1u);
    EXPECT_TRUE(fs::is_directory(file_of("folder"))) << "nothing is removed";
}

TEST_F(WaveformScanTest, DigestsAreTheSystemToolsOnes)
{
    titles = {"Artist - Title (Extended Mix)"};
    write(titles[0], waveform_bytes(44100, 441, 5000, 0x33));
    scan();
    const auto& record = state.entries[0].waveform;
    ASSERT_TRUE(record);

    // The title goes in as $1, so the shell doesn't interpret its spaces and parentheses, and
    // printf %s adds no newline, which would change the digest.
    const auto title_md5 = test::run_to_end({"sh", "-c", "printf %s \"$1\" | md5sum", "sh", titles[0]});
    const auto file_sha = test::run_to_end({"sha256sum", file_of(titles[0]).string()});
    ASSERT_TRUE(title_md5 && file_sha);
    EXPECT_EQ(record->md5, title_md5->output.substr(0, 32));
    EXPECT_EQ(hex_text(record->md5_digest), record->md5);
    // The rev is the first 16 of the 64 hex digits of the file's SHA-256.
    EXPECT_EQ(record->rev, file_sha->output.substr(0, 16));
    EXPECT_EQ(hex_text(record->sha256), file_sha->output.substr(0, 64));
    EXPECT_EQ(file_of(titles[0]).filename().string(), record->md5 + ".rwf");
}

TEST_F(WaveformScanTest, AFileTooLargeForTheUploadHeaderIsWarnedAndNotRead)
{
    titles = {"huge"};
    {
        // Creates an empty file and closes it at the end of the block, so that resize_file() finds
        // a file to extend.
        std::ofstream out(file_of("huge"), std::ios::binary);
    }
    // Sparse: 4 GiB of size, no blocks; the scan must not read it.
    fs::resize_file(file_of("huge"), 0x1'0000'0000ull);
    scan();
    scan();
    EXPECT_FALSE(state.entries[0].waveform);
    EXPECT_EQ(log.count("warning skerrowlane: waveform " + compute_md5_hex("huge") +
                        " is too large for an upload (4294967296 B); not uploading it"),
              1u);
}

TEST_F(WaveformScanTest, WithoutACacheFolderNoFileIsLookedAt)
{
    titles = {"ok"};
    write("ok", waveform_bytes(44100, 441, 16));
    // The file exists, but the scan is given no folder. The title is still taken over, with
    // neither stamp nor waveform.
    state = scan_cached_waveforms(titles, state, std::nullopt);
    EXPECT_EQ(state.entries[0].title, "ok");
    EXPECT_FALSE(state.entries[0].stamp);
    EXPECT_FALSE(state.entries[0].waveform);
}

} // namespace
} // namespace qm::sharing
