// The sharing client's own commands (its feed takes the web feed's commands, web/web_commands.hpp), its
// service's name, how each command waits in the network manager's queue, and the poster that sends them.
#pragma once

#include "messages/service_command.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qm::sharing {

inline constexpr std::string_view kService = "sharing client";

struct StartSkerrowlane
{
    bool regenerate = false;
    bool operator==(const StartSkerrowlane&) const = default;
};

struct StopSkerrowlane
{
    bool operator==(const StopSkerrowlane&) const = default;
};

struct SetSkerrowlaneMode
{
    std::uint8_t mode = 0;
    bool operator==(const SetSkerrowlaneMode&) const = default;
};

struct SetSkerrowlaneRole
{
    std::uint8_t role = 0;
    bool operator==(const SetSkerrowlaneRole&) const = default;
};

using SharingCommand =
    std::variant<StartSkerrowlane, StopSkerrowlane, SetSkerrowlaneMode, SetSkerrowlaneRole>;

// A stop always goes in; the start, the mode and the role are kept.
inline QueueAdmission sharing_admission(const SharingCommand& command)
{
    return std::holds_alternative<StopSkerrowlane>(command) ? QueueAdmission::always
                                                            : QueueAdmission::essential;
}

using SharingPoster = ServiceCommandPoster<SharingCommand>;

inline std::shared_ptr<SharingPoster> make_sharing_poster(std::shared_ptr<NetCommandSender> network)
{
    return std::make_shared<SharingPoster>(std::move(network), std::string(kService), &sharing_admission);
}

} // namespace qm::sharing
