// The Link service's own commands, its name and the poster that sends them.
#pragma once

#include "messages/service_command.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qm::link {

inline constexpr std::string_view kService = "Link";

// Joins the session; nothing while one runs.
struct StartLink
{
    bool operator==(const StartLink&) const = default;
};

struct StopLink
{
    bool operator==(const StopLink&) const = default;
};

// Forces the running session's beat and tempo: the beat-grid position stood at `position` at `at`
// (steady clock) and moves on at `bpm`.
struct LinkTempo
{
    double position = 0.0;
    double bpm = 0.0;
    std::chrono::steady_clock::time_point at{};
    bool operator==(const LinkTempo&) const = default;
};

using LinkCommand = std::variant<StartLink, StopLink, LinkTempo>;

// A tempo is per beat (the next one replaces it), a stop always goes in, a start waits like any setting.
inline QueueAdmission admission(const LinkCommand& c)
{
    if (std::holds_alternative<LinkTempo>(c)) {
        return QueueAdmission::droppable;
    }
    if (std::holds_alternative<StopLink>(c)) {
        return QueueAdmission::always;
    }
    return QueueAdmission::essential;
}

inline std::shared_ptr<ServiceCommandPoster<LinkCommand>>
make_poster(std::shared_ptr<NetCommandSender> network)
{
    return std::make_shared<ServiceCommandPoster<LinkCommand>>(std::move(network), std::string(kService),
                                                               &admission);
}

} // namespace qm::link
