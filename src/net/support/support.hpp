// Feedback submission and the remote-support client's download, as the network thread runs them.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <utility>
#include <vector>

namespace qm::support {

// The four name and value pairs of a feedback submission, in order.
using FeedbackRecord = std::vector<std::pair<std::string, std::string>>;

// Each call reports its own failures. Thread-safe: no; runs on the network thread.
class SupportDesk
{
  public:
    virtual ~SupportDesk() = default;
    virtual boost::asio::awaitable<void> submit_feedback(FeedbackRecord record) = 0;
    virtual boost::asio::awaitable<void> resend_saved_feedback() = 0;
    virtual boost::asio::awaitable<void> download_support_client() = 0;
};

} // namespace qm::support
