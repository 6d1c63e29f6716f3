// The support stand-in.
#include "net/support/support_stand_in.hpp"

#include "logging/net_log.hpp"

namespace qm::support {

using log::net_log;

boost::asio::awaitable<void> SupportDeskStandIn::submit_feedback(FeedbackRecord)
{
    net_log().error("Failed to submit feedback: not available in this build");
    co_return;
}

boost::asio::awaitable<void> SupportDeskStandIn::resend_saved_feedback()
{
    net_log().debug("Resending saved feedback is not available in this build");
    co_return;
}

boost::asio::awaitable<void> SupportDeskStandIn::download_support_client()
{
    net_log().error("Failed to download support client: not available in this build");
    co_return;
}

} // namespace qm::support
