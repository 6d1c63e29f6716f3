// Tests of the cache files: atomic writes and storing completed waveform, cue and beat-grid transfers.
#include "feed/intake/cache_file.hpp"
#include "feed/intake/track_key.hpp"

#include "feed/intake/payloads.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>

namespace fs = std::filesystem;
using qm::feed::Bytes;
using qm::feed::TransferType;
using qm::test::bytes_of;
using qm::test::key_of;

namespace {

// Runs the cache-file functions against a real directory tree and checks what ends up on disk,
// what they return and what they log. The fixture gives its tests a fresh root with an empty cache
// folder. A storing test builds a payload, hands it to the store function with the transfer's
// hash, the sender and the root, then reads the file back under the name it expects. Log captures
// are created before the call whose messages they count.
const char* const kUpperKey = "0123456789ABCDEF0123456789ABCDEF";
// The same 32 digits as the upper-case key. File names and log lines are expected in this
// spelling, whichever of the two a test sends.
const char* const kLowerKey = "0123456789abcdef0123456789abcdef";
// Passed along as the origin of a transfer; the malformed-hash test expects it at the end of the
// error line.
const std::string kSender = "192.168.1.20:50000";

// Owns a temporary directory that stands in for the configuration directory: the store function
// gets the root itself and is expected to use the "cache" folder below it.
class CacheDir : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The test name keeps tests apart and the process id keeps parallel runs apart, so neither
        // can delete or read the other's files.
        root = fs::temp_directory_path() /
               ("qm-intake-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "-" + std::to_string(::getpid()));
        // A run that was killed may have left a folder with the same name behind. Removing a path
        // that does not exist is not an error.
        fs::remove_all(root);
        fs::create_directories(root / "cache");
    }
    void TearDown() override { fs::remove_all(root); }

    // Returns the raw bytes, whitespace included. A file that cannot be opened gives an empty
    // string, so a missing file and an empty one look alike here.
    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces any earlier content. The stream is a temporary, so the file is flushed and closed
    // when the statement ends, before the code under test opens it.
    static void write(const fs::path& path, std::string_view text) { std::ofstream(path) << text; }

    // Every file under the root with ".tmp" in its name.
    std::vector<std::string> temp_files() const
    {
        // Matches ".tmp" anywhere in the name, not just at the end, so a temporary name with
        // something appended to it is found as well.
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.path().filename().string().find(".tmp") != std::string::npos) {
                found.push_back(entry.path().filename().string());
            }
        }
        return found;
    }

    fs::path root;
};

} // namespace

TEST(CacheFile, FileNames)
{
    // The name is the key plus an extension chosen by the type. The key is taken as it is; even
    // "k" is accepted, so checking it is the caller's job.
    EXPECT_EQ(qm::feed::cache_file_name(TransferType::waveform, "k"), "k.rwf");
    EXPECT_EQ(qm::feed::cache_file_name(TransferType::cues, "k"), "k.cues");
    EXPECT_EQ(qm::feed::cache_file_name(TransferType::beatgrid, "k"), "k.bg");
}

TEST_F(CacheDir, AtomicWriteReplacesAndFailedWriteLeavesNoTemporaryFile)
{
    const auto path = root / "cache" / "k.rwf";
    write(path, "old");
    // Starting from an existing file shows that the write replaces the old content instead of
    // refusing or appending.
    ASSERT_TRUE(qm::feed::write_cache_file_atomically(path, bytes_of("new content")));
    EXPECT_EQ(read(path), "new content");
    EXPECT_TRUE(temp_files().empty());

    // The rename fails (the target is a non-empty folder) after the temporary file was written.
    const auto blocked = root / "cache" / "blocked.cues";
    fs::create_directories(blocked / "inside");
    const auto failed = qm::feed::write_cache_file_atomically(blocked, bytes_of("data"));
    EXPECT_FALSE(failed);
    // A failed write must bring a reason along, not just a false result.
    EXPECT_FALSE(failed.error().empty());
    EXPECT_TRUE(temp_files().empty()) << "the temporary file must be removed";
    // The failed attempt must leave the target that blocked it untouched.
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));

    // A missing folder fails at once.
    EXPECT_FALSE(qm::feed::write_cache_file_atomically(root / "missing" / "k.bg", bytes_of("data")));
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(CacheDir, CuesWithUpperCaseHashAreStoredUnderTheLowerCaseKey)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    // Both the payload and the separate hash argument carry the upper-case key. One of the two
    // cues is hot, which gives the "(2 cues, 1 hot)" expected in the log.
    const Bytes payload =
        qm::test::cues_payload(key_of(kUpperKey), {{1.5f, "Intro", true}, {30.0f, "", false}});
    const auto stored =
        qm::feed::store_completed_transfer(TransferType::cues, payload, key_of(kUpperKey), kSender, root);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->track_key, kLowerKey);
    // Lower-casing affects the returned key and the file name; the hash inside the stored bytes
    // stays upper-case, because the payload is written without re-encoding.
    EXPECT_EQ(read(root / "cache" / (std::string(kLowerKey) + ".cues")),
              std::string(payload.begin(), payload.end()))
        << "the payload is stored as received";
    EXPECT_EQ(log.count(std::string("info Cues received for ") + kLowerKey + " (2 cues, 1 hot)"), 1u);
}

TEST_F(CacheDir, BeatgridIsStoredAndCounted)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    // The 64 is the payload's own total field, which the builder writes as given. The log line
    // must repeat it next to the number of markers, 2.
    const Bytes payload = qm::test::beatgrid_payload(key_of(kLowerKey), 64, 2);
    const auto stored =
        qm::feed::store_completed_transfer(TransferType::beatgrid, payload, key_of(kLowerKey), kSender, root);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(read(root / "cache" / (std::string(kLowerKey) + ".bg")),
              std::string(payload.begin(), payload.end()));
    EXPECT_EQ(
        log.count(std::string("info Beatgrid received for ") + kLowerKey + " (2 markers, 64 total beats)"),
        1u);
}

TEST_F(CacheDir, MalformedPayloadHashIsDiscarded)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    // 31 hex digits plus a NUL fill the 32-byte field exactly, so the length is right and the last
    // byte alone makes the hash invalid.
    std::string field = "0123456789abcdef0123456789abcde";
    field.push_back('\0');
    const auto hash = key_of(field);
    // The payload itself is well formed, so the rejection can be put down to the hash and not to a
    // decoding error.
    const Bytes payload = qm::test::cues_payload(hash, {{1.0f, "A", false}});
    EXPECT_FALSE(qm::feed::store_completed_transfer(TransferType::cues, payload, hash, kSender, root));
    EXPECT_TRUE(fs::is_empty(root / "cache"));
    // The raw hash is logged as two hex digits per byte, which keeps the NUL visible as "00" and
    // out of the log text.
    EXPECT_EQ(log.count("error Discarding cues with a malformed hash (raw bytes: " +
                        qm::feed::hex_encode_32(hash) + ") from " + kSender),
              1u);
}

TEST_F(CacheDir, UndecodablePayloadIsLoggedWithTheChunkHash)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    // MessagePack assigns no meaning to the byte 0xc1, so decoding fails at the first byte for all
    // three types.
    const Bytes garbage{0xc1};
    // Pairs a type with the word its error message uses for it.
    struct Case
    {
        TransferType type;
        const char* word;
    };
    for (const auto& c : {Case{TransferType::waveform, "waveform"}, Case{TransferType::cues, "cues"},
                          Case{TransferType::beatgrid, "beatgrid"}}) {
        // An undecodable payload yields no hash of its own, so the key in the message has to come
        // from the hash argument, again in lower case.
        EXPECT_FALSE(qm::feed::store_completed_transfer(c.type, garbage, key_of(kUpperKey), kSender, root));
        // Matches up to the colon because the decoder's own reason follows it. The type's word
        // makes each pass count a different line, so earlier passes do not disturb the count.
        EXPECT_EQ(log.count_containing(std::string("error Failed to decode ") + c.word + " data for hash " +
                                       kLowerKey + ": "),
                  1u)
            << c.word;
    }
    EXPECT_TRUE(fs::is_empty(root / "cache"));
}

TEST_F(CacheDir, WaveformReplaceRule)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    const auto path = root / "cache" / (std::string(kLowerKey) + ".rwf");

    // No file yet: written even without Replace; the file holds the Data bytes, not the MessagePack.
    auto stored = qm::feed::store_completed_transfer(
        TransferType::waveform, qm::test::waveform_payload(key_of(kLowerKey), bytes_of("first"), false),
        key_of(kLowerKey), kSender, root);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(read(path), "first");

    // A file exists now and Replace is false: the old bytes stay, yet a result is still returned,
    // so a result does not prove that anything was written.
    stored = qm::feed::store_completed_transfer(
        TransferType::waveform, qm::test::waveform_payload(key_of(kLowerKey), bytes_of("second"), false),
        key_of(kLowerKey), kSender, root);
    ASSERT_TRUE(stored.has_value()) << "the ready event still goes out";
    EXPECT_EQ(read(path), "first");
    EXPECT_EQ(log.count(std::string("debug Keeping cached waveform for ") + kLowerKey +
                        " (non-replacement transmission)"),
              1u);

    // The same call with Replace set overwrites the file.
    stored = qm::feed::store_completed_transfer(
        TransferType::waveform, qm::test::waveform_payload(key_of(kLowerKey), bytes_of("third"), true),
        key_of(kLowerKey), kSender, root);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(read(path), "third");
}

TEST_F(CacheDir, MissingCacheFolderFailsTheWriteButStillAnnounces)
{
    qm::test::LogCapture log{qm::log::logger("networking"),
                             qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
    // The root stays and just its cache folder goes. The store function is expected to report the
    // failed write, not to create the folder.
    fs::remove_all(root / "cache");
    const auto stored = qm::feed::store_completed_transfer(
        TransferType::beatgrid, qm::test::beatgrid_payload(key_of(kLowerKey), 8, 1), key_of(kLowerKey),
        kSender, root);
    // A failed write is logged but does not withhold the result; contrast the call without a
    // directory below, which returns none.
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(log.count_containing("error Failed to write beatgrid file " + (root / "cache").string() + "/" +
                                   kLowerKey + ".bg: "),
              1u);

    // Without a configuration directory nothing is stored and nothing logged.
    const auto before = log.lines().size();
    EXPECT_FALSE(qm::feed::store_completed_transfer(TransferType::cues,
                                                    qm::test::cues_payload(key_of(kLowerKey), {}),
                                                    key_of(kLowerKey), kSender, std::nullopt));
    // Comparing the number of lines catches a message of any wording or level that reaches the
    // capture.
    EXPECT_EQ(log.lines().size(), before);
}

TEST_F(CacheDir, ACacheFileThatFailsItsChecksIsRemovedAndAGoodOneStays)
{
    // A .rwf header (version, channels, sample rate, samples per pixel, 0, frames) and `peak_frames`
    // frames of one channel.
    const auto rwf = [](std::int32_t frames, std::size_t peak_frames) {
        // Builds 24 bytes of header, six 32-bit words, followed by the peaks. The two arguments
        // are separate so that the header can announce more frames than follow.
        Bytes out;
        for (const std::int32_t word : {1, 1, 44100, 441, 0, frames}) {
            // Writes each word least significant byte first: 441 is 0x1B9 and becomes b9 01 00 00.
            for (int shift = 0; shift < 32; shift += 8) {
                out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(word) >> shift));
            }
        }
        // A frame of one channel takes two bytes. rwf(4, 4) is 24 + 8 = 32 bytes and consistent,
        // while rwf(4, 3) still announces 4 frames but ends after 30 bytes.
        out.resize(out.size() + 2 * peak_frames, 0x10);
        return out;
    };
    const Bytes cues = qm::test::cues_payload(key_of(kLowerKey), {{1.5F, "Drop", true}});
    const Bytes grid = qm::test::beatgrid_payload(key_of(kLowerKey), 64, 2);
    using Check = qm::feed::CacheFileCheck;
    struct Case
    {
        const char* name;
        TransferType type;
        std::optional<Bytes> bytes; // none: no file
        Check expected;
    };
    // The broken cases fail at different points. Ten bytes do not fill the 24-byte header. Cutting
    // three bytes off the cues removes "op" from "Drop" and the hot flag. The swapped file is
    // valid MessagePack but not of the shape its type needs.
    const Case cases[] = {
        {"no file", TransferType::beatgrid, std::nullopt, Check::missing},
        {"waveform", TransferType::waveform, rwf(4, 4), Check::good},
        {"waveform short of its peaks", TransferType::waveform, rwf(4, 3), Check::removed},
        {"waveform header cut off", TransferType::waveform, Bytes(10, 1), Check::removed},
        {"cues", TransferType::cues, cues, Check::good},
        {"cues cut off", TransferType::cues, Bytes(cues.begin(), cues.end() - 3), Check::removed},
        {"beat grid", TransferType::beatgrid, grid, Check::good},
        {"cues in the beat grid's place", TransferType::beatgrid, cues, Check::removed},
        {"empty beat grid", TransferType::beatgrid, Bytes{}, Check::removed},
    };
    for (const auto& c : cases) {
        const fs::path path = root / "cache" / qm::feed::cache_file_name(c.type, kLowerKey);
        // Cases of one type share a path, so a good file left by the case before would otherwise
        // still be there.
        fs::remove(path);
        if (c.bytes) {
            write(path, std::string_view(reinterpret_cast<const char*>(c.bytes->data()), c.bytes->size()));
        }
        // Created anew in each pass so that a case counts its own warnings and not those of
        // earlier cases.
        qm::test::LogCapture log{qm::log::logger("networking"),
                                 qm::log::target_logger(qm::log::kSentryIgnoreTarget)};
        EXPECT_EQ(qm::feed::check_cache_file(path, c.type), c.expected) << c.name;
        // One comparison covers all three outcomes: a good file stays, a removed one is gone and a
        // missing one was never there.
        EXPECT_EQ(fs::exists(path), c.expected == Check::good) << c.name;
        EXPECT_EQ(log.count_starting("warning Removed broken cache file " + path.string() + ": "),
                  c.expected == Check::removed ? 1U : 0U)
            << c.name;
    }
    // A folder in a file's place is no cache file and stays.
    const fs::path folder = root / "cache" / qm::feed::cache_file_name(TransferType::cues, kLowerKey);
    // The folder needs this name to be free. If the check has already deleted the last cues file,
    // this does nothing.
    fs::remove(folder);
    fs::create_directory(folder);
    EXPECT_EQ(qm::feed::check_cache_file(folder, TransferType::cues), Check::missing);
    EXPECT_TRUE(fs::is_directory(folder));
}
