// This rig's room code and sender id in a configuration folder of the test's own: what each file's
// content gives, what is rewritten and what is kept, and the errors of a folder that cannot hold them.
#include "sharing/identity.hpp"

#include "support/files.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace qm::sharing {
namespace {

namespace fs = std::filesystem;

// Bytes counting up from `first`, so every draw is known.
RandomBytes counting_random(std::uint8_t first = 0)
{
    auto next = std::make_shared<std::uint8_t>(first);
    return [next](std::span<std::uint8_t> out) {
        for (auto& b : out) {
            b = (*next)++;
        }
    };
}

bool all_digits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TEST(SharingIdentity, RoomCodeIsEightDigitsEachALowByteModuloTen)
{
    // Each digit takes one 32-bit draw; only its low byte counts: 0, 4, 8, ... 28 give 0 4 8 2 6 0 4 8.
    EXPECT_EQ(generate_room_code(counting_random(0)), "04826048");
    // Low bytes 250, 254, then round through 0: 2, 6, 10, 14, 18, 22.
    EXPECT_EQ(generate_room_code(counting_random(250)), "04260482");
    const auto strong = generate_room_code(strong_random_bytes());
    EXPECT_EQ(strong.size(), kRoomCodeLength);
    EXPECT_TRUE(all_digits(strong));
}

TEST(SharingIdentity, RoomCodeFileContents)
{
    struct Case
    {
        const char* what;
        std::optional<std::string> file; // none: no file
        bool regenerate;
        std::optional<std::string> code; // none: a new 8-digit code, saved
    };
    const std::vector<Case> cases{
        {"no file", std::nullopt, false, std::nullopt},
        {"blanks and a line end around 42", "  42  \n", false, "42"},
        {"any content kept", "\tmy room\r\n", false, "my room"},
        {"only white space", " \n\t ", false, std::nullopt},
        {"empty", "", false, std::nullopt},
        {"regenerate replaces a good code", "12345678", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const auto file = dir.path() / "QuillmarshViewerPro" / "sklane_code.txt";
        if (c.file) {
            fs::create_directories(file.parent_path());
            test::write_text(file, *c.file);
        }
        SharingIdentity identity(file.parent_path());
        test::LogCapture log;
        const auto code = identity.load_or_create_room_code(c.regenerate);
        if (c.code) {
            EXPECT_EQ(code, *c.code);
            EXPECT_EQ(test::read_text(file), *c.file); // not rewritten
        } else {
            EXPECT_EQ(code.size(), 8U);
            EXPECT_TRUE(all_digits(code));
            EXPECT_EQ(test::read_text(file), code); // the code alone, no line end
            if (c.file) {
                EXPECT_NE(code, *c.file);
            }
        }
        // The next start uses the same code.
        EXPECT_EQ(identity.load_or_create_room_code(false), c.code.value_or(code));
        EXPECT_EQ(log.count_starting("error"), 0U);
    }
}

TEST(SharingIdentity, RoomCodeWithoutAFolderOrWithAFolderInItsPlace)
{
    {
        SharingIdentity identity(std::nullopt);
        test::LogCapture log;
        EXPECT_EQ(identity.load_or_create_room_code(false), "");
        EXPECT_EQ(identity.load_or_create_room_code(true), "");
        EXPECT_EQ(log.count("error skerrowlane: no config directory for the room code"), 2U);
    }
    {
        // A folder where the file should be: the new code is used for this run, the folder stays.
        test::TempDir dir;
        fs::create_directories(dir.path() / "sklane_code.txt" / "inside");
        SharingIdentity identity(dir.path());
        test::LogCapture log;
        const auto code = identity.load_or_create_room_code(false);
        EXPECT_EQ(code.size(), 8U);
        EXPECT_EQ(log.count_starting("error Failed to write code to file: "), 1U);
        EXPECT_TRUE(fs::is_directory(dir.path() / "sklane_code.txt" / "inside"));
    }
    {
        // A file where the folder should be.
        test::TempDir dir;
        test::write_text(dir.path() / "cfg", "not a folder");
        SharingIdentity identity(dir.path() / "cfg");
        test::LogCapture log;
        EXPECT_EQ(identity.load_or_create_room_code(false).size(), 8U);
        EXPECT_EQ(log.count_starting("error Failed to create config directory: "), 1U);
        EXPECT_EQ(log.count_starting("error Failed to write code to file: "), 1U);
        EXPECT_EQ(test::read_text(dir.path() / "cfg"), "not a folder");
    }
}

TEST(SharingIdentity, SenderIdHexOfEitherCaseReadLowerCaseWritten)
{
    SenderId id{};
    for (std::size_t i = 0; i < id.size(); ++i) {
        id[i] = static_cast<std::uint8_t>(0xA0 + i * 3);
    }
    const std::string lower = sender_id_hex(id);
    EXPECT_EQ(lower, "a0a3a6a9acafb2b5b8bbbec1c4c7cacd");
    std::string upper = lower;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });
    EXPECT_EQ(parse_sender_id(lower), id);
    EXPECT_EQ(parse_sender_id(upper), id);
    for (const std::string& bad : {lower.substr(1), lower + "0", "g" + lower.substr(1), std::string(32, ' '),
                                   lower.substr(0, 30) + "-1", std::string()}) {
        EXPECT_EQ(parse_sender_id(bad), std::nullopt) << bad;
    }
}

TEST(SharingIdentity, SenderIdFileContents)
{
    const std::string upper = "00112233445566778899AABBCCDDEEFF";
    struct Case
    {
        const char* what;
        std::optional<std::string> file;
        bool kept;      // read and not rewritten
        bool malformed; // the WARN
    };
    const std::vector<Case> cases{
        {"no file", std::nullopt, false, false},
        {"32 upper-case digits", upper, true, false},
        {"white space around", "\n " + upper + " \n", true, false},
        {"31 characters", upper.substr(1), false, true},
        {"33 characters", upper + "0", false, true},
        {"a pair that is not hexadecimal", "0x" + upper.substr(2), false, true},
        {"blank", "   ", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const auto file = dir.path() / "sklane_sender_id";
        if (c.file) {
            test::write_text(file, *c.file);
        }
        SharingIdentity identity(dir.path(), counting_random(0x10));
        test::LogCapture log;
        const SenderId id = identity.load_or_create_sender_id();
        EXPECT_EQ(log.count("warning skerrowlane: ignoring malformed sender id in " + file.string()),
                  c.malformed ? 1U : 0U);
        if (c.kept) {
            EXPECT_EQ(sender_id_hex(id), "00112233445566778899aabbccddeeff");
            EXPECT_EQ(test::read_text(file), *c.file);
        } else {
            EXPECT_EQ(sender_id_hex(id), "101112131415161718191a1b1c1d1e1f");
            EXPECT_EQ(test::read_text(file), "101112131415161718191a1b1c1d1e1f");
        }
        // Read back the same, without a warning.
        EXPECT_EQ(identity.load_or_create_sender_id(), id);
        EXPECT_EQ(log.count_starting("warning"), c.malformed ? 1U : 0U);
    }
}

TEST(SharingIdentity, SenderIdWithoutAFolderIsRandomAndUnsaved)
{
    test::TempDir dir;
    {
        SharingIdentity identity(std::nullopt, counting_random(1));
        test::LogCapture log;
        EXPECT_EQ(sender_id_hex(identity.load_or_create_sender_id()), "0102030405060708090a0b0c0d0e0f10");
        EXPECT_EQ(sender_id_hex(identity.load_or_create_sender_id()), "1112131415161718191a1b1c1d1e1f20");
        EXPECT_TRUE(log.lines().empty());
    }
    {
        // A folder in the file's place: the id is used for this run, the ERROR says why it is not kept.
        fs::create_directories(dir.path() / "sklane_sender_id");
        SharingIdentity identity(dir.path(), counting_random(1));
        test::LogCapture log;
        EXPECT_EQ(sender_id_hex(identity.load_or_create_sender_id()), "0102030405060708090a0b0c0d0e0f10");
        EXPECT_EQ(log.count_starting("error skerrowlane: failed to save sender id: "), 1U);
        EXPECT_TRUE(fs::is_directory(dir.path() / "sklane_sender_id"));
    }
}

} // namespace
} // namespace qm::sharing
