// The support desk's network service: its own SupportCommand (SubmitFeedback, ResendSavedFeedback and
// DownloadSupportClient).
#pragma once

#include "net/manager/net_service.hpp"
#include "net/support/support.hpp"
#include "net/support/support_commands.hpp"

#include <memory>

namespace qm::support {

// Each command starts a detached task on the network thread; attaching starts the resend of kept feedback.
std::shared_ptr<net::NetService> make_service(std::shared_ptr<SupportDesk> desk);

} // namespace qm::support
