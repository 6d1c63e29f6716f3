// This rig's two identities in the sharing service: the room code (eight digits naming the room, in
// sklane_code.txt) and the sender id (sixteen random bytes, in sklane_sender_id), both in the
// configuration folder and both read and written here only.
#pragma once

#include "sharing/room_code.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::sharing {

inline constexpr std::string_view kRoomCodeFile = "sklane_code.txt";
inline constexpr std::string_view kSenderIdFile = "sklane_sender_id";
inline constexpr std::size_t kRoomCodeLength = 8;

using SenderId = std::array<std::uint8_t, 16>;

// Fills its span with random bytes. Thread-safe: as the source is.
using RandomBytes = std::function<void(std::span<std::uint8_t>)>;

// OpenSSL's generator, seeded from the operating system; aborts the process if it cannot give bytes
// (nothing here may carry a guessable identity). Thread-safe: yes.
RandomBytes strong_random_bytes();

// A random unsigned 32-bit number from `random`.
std::uint32_t random_u32(const RandomBytes& random);

// Eight digits, each the low byte of one random 32-bit number modulo 10.
std::string generate_room_code(const RandomBytes& random);

// 32 hexadecimal digits of either case, two per byte; none for anything else.
std::optional<SenderId> parse_sender_id(std::string_view text);
// 32 lower-case hexadecimal digits.
std::string sender_id_hex(const SenderId& id);

// The room code and the sender id of one configuration folder (none: no folder, nothing is read or
// saved). Both files are saved atomically, so a crash never leaves an empty file that would move the rig
// to another room. Thread-safe: yes (the UI's regenerate and the network thread's start share it).
class SharingIdentity final : public RoomCodeStore
{
  public:
    explicit SharingIdentity(std::optional<std::filesystem::path> config_dir,
                             RandomBytes random = strong_random_bytes());

    // The stored code trimmed of white space when it is not blank and `regenerate` is false; else a new
    // code, saved (and used even when it could not be).
    std::string load_or_create_room_code(bool regenerate) override;

    // The stored id; a new one, saved, when there is none or it is malformed (a WARN names the file).
    // Without a configuration folder a random id for this run.
    SenderId load_or_create_sender_id();

    // Moves both files to `config_dir` (the program's folder, known once start-up has its paths).
    void use_config_dir(std::optional<std::filesystem::path> config_dir);

  private:
    std::optional<std::filesystem::path> config_dir_;
    RandomBytes random_;
    std::mutex mutex_;
};

// The program's identity: no folder until the sharing feature builds its network services, which hand
// it the program's configuration folder.
std::shared_ptr<SharingIdentity> make_program_identity();

} // namespace qm::sharing
