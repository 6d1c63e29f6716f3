// The support desk's network service: SubmitFeedback, ResendSavedFeedback and DownloadSupportClient.
#pragma once

#include "net/manager/net_service.hpp"
#include "net/support/support.hpp"

#include <memory>

namespace qm::support {

inline constexpr std::string_view kService = "support";

// Each command starts a detached task on the network thread.
std::shared_ptr<net::NetService> make_service(std::shared_ptr<SupportDesk> desk);

} // namespace qm::support
