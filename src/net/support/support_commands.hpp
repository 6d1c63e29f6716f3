// The support desk service's own commands, its name and the poster that sends them.
#pragma once

#include "messages/service_command.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qm::support {

inline constexpr std::string_view kService = "support";

struct SubmitFeedback
{
    std::string message;
    std::string email; // possibly empty
    bool operator==(const SubmitFeedback&) const = default;
};

struct ResendSavedFeedback
{
    bool operator==(const ResendSavedFeedback&) const = default;
};

struct DownloadSupportClient
{
    bool operator==(const DownloadSupportClient&) const = default;
};

using SupportCommand = std::variant<SubmitFeedback, ResendSavedFeedback, DownloadSupportClient>;

// What the operator asks for is kept in the manager's queue like a setting.
inline std::shared_ptr<ServiceCommandPoster<SupportCommand>>
make_poster(std::shared_ptr<NetCommandSender> network)
{
    return std::make_shared<ServiceCommandPoster<SupportCommand>>(std::move(network), std::string(kService),
                                                                  &essential_admission<SupportCommand>);
}

} // namespace qm::support
