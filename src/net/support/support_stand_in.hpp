// The support stand-in: feedback and the support client's download fail as not available.
#pragma once

#include "net/support/support.hpp"

namespace qm::support {

// Thread-safe: no (network thread).
class SupportDeskStandIn final : public SupportDesk
{
  public:
    boost::asio::awaitable<void> submit_feedback(FeedbackRecord record) override;
    boost::asio::awaitable<void> resend_saved_feedback() override;
    boost::asio::awaitable<void> download_support_client() override;
};

} // namespace qm::support
