// The room code and sender id files.
#include "sharing/identity.hpp"

#include "logging/net_log.hpp"
#include "state/atomic_file.hpp"
#include "util/read_file.hpp"
#include "util/text.hpp"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace qm::sharing {

using log::net_log;

namespace {

// The whole file as text; none when it cannot be opened or read (a folder in its place included).
std::optional<std::string> read_text(const std::filesystem::path& path)
{
    FileBytes file = read_file_bytes(path);
    if (!file.opened || file.error_number != 0) {
        return std::nullopt;
    }
    return std::move(file.bytes);
}

// Creates `folder` with its missing parents; the error's text on failure.
std::optional<std::string> create_folder(const std::filesystem::path& folder)
{
    // A folder that already exists leaves `error` clear, so this can run before each save.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return error.message();
    }
    return std::nullopt;
}

// The value 0 to 15 of one digit, or -1 for any other character, which parse_sender_id refuses:
// 'b' gives 11, 'g' gives -1.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

RandomBytes strong_random_bytes()
{
    return [](std::span<std::uint8_t> out) {
        // An empty span needs no bytes, so it returns before the generator is asked and cannot end
        // the process.
        if (out.empty()) {
            return;
        }
        if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
            std::fputs("RAND_bytes failed: no strong random bytes for the sharing identity\n", stderr);
            std::abort();
        }
    };
}

std::uint32_t random_u32(const RandomBytes& random)
{
    std::array<std::uint8_t, 4> bytes{};
    random(bytes);
    // The first byte is the lowest whatever the machine's byte order: 01 02 00 00 gives 513.
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::string generate_room_code(const RandomBytes& random)
{
    std::string code;
    code.reserve(kRoomCodeLength);
    for (std::size_t i = 0; i < kRoomCodeLength; ++i) {
        // Each digit draws four bytes and uses the first: 0xFF is 255, 255 % 10 is 5, so '5'. The
        // code is text, so leading zeros stay.
        code.push_back(static_cast<char>('0' + (random_u32(random) & 0xFF) % 10));
    }
    return code;
}

std::optional<SenderId> parse_sender_id(std::string_view text)
{
    SenderId id{};
    // Exactly 32 characters from here on, which keeps the index 2 * i + 1 inside `text` in the
    // loop.
    if (text.size() != id.size() * 2) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < id.size(); ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "a7" gives 10 * 16 + 7 = 167.
        id[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return id;
}

std::string sender_id_hex(const SenderId& id)
{
    return hex_text(id);
}

SharingIdentity::SharingIdentity(std::optional<std::filesystem::path> config_dir, RandomBytes random)
    : config_dir_(std::move(config_dir)), random_(std::move(random))
{
}

std::string SharingIdentity::load_or_create_room_code(bool regenerate)
{
    // Held over the read, the draw and the save, so a second thread waits and then finds the code
    // the first one saved instead of making its own.
    std::lock_guard lock(mutex_);
    if (!config_dir_) {
        net_log().error("skerrowlane: no config directory for the room code");
        // Without a folder the code is empty; no random one is made for the run, unlike the sender
        // id.
        return {};
    }
    const auto file = *config_dir_ / kRoomCodeFile;
    if (!regenerate) {
        if (auto text = read_text(file)) {
            const auto code = trim_ascii_space(*text);
            // Any text that is not blank is taken as it stands; its length and digits are not
            // checked here.
            if (!code.empty()) {
                return std::string(code);
            }
        }
    }
    std::string code = generate_room_code(random_);
    // A failure here or in the save is only logged: the new code is returned either way, and the
    // next start may then make another.
    if (auto error = create_folder(file.parent_path())) {
        net_log().error("Failed to create config directory: {}", *error);
    }
    if (auto saved = save_file_atomically(file, code); !saved) {
        net_log().error("Failed to write code to file: {}", saved.error());
    }
    return code;
}

SenderId SharingIdentity::load_or_create_sender_id()
{
    std::lock_guard lock(mutex_);
    SenderId id{};
    if (!config_dir_) {
        // This id is not remembered: another call without a folder draws a different one.
        random_(id);
        return id;
    }
    const auto file = *config_dir_ / kSenderIdFile;
    if (auto text = read_text(file)) {
        if (auto stored = parse_sender_id(trim_ascii_space(*text))) {
            return *stored;
        }
        net_log().warn("skerrowlane: ignoring malformed sender id in {}", file.string());
    }
    // Reached with no readable file and with a malformed one; in the second case the save below
    // replaces the old content.
    random_(id);
    (void)create_folder(file.parent_path());
    // The id is the installation's name in the service, not a key: it is stored as the file's format
    // has it, readable by its owner like every other configuration file.
    if (auto saved = save_file_atomically(file, sender_id_hex(id)); !saved) {
        net_log().error("skerrowlane: failed to save sender id: {}", saved.error());
    }
    return id;
}

void SharingIdentity::use_config_dir(std::optional<std::filesystem::path> config_dir)
{
    std::lock_guard lock(mutex_);
    // Changes only where later calls look. No file is copied or removed, and the next load reads
    // the new folder or creates the file there.
    config_dir_ = std::move(config_dir);
}

std::shared_ptr<SharingIdentity> make_program_identity()
{
    return std::make_shared<SharingIdentity>(std::nullopt);
}

} // namespace qm::sharing
