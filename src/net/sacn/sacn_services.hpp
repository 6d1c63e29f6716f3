// The sACN network services: the sender (nc::Sacn) and the control listener's slot.
#pragma once

#include "messages/overflow_warning.hpp"

#include "net/sacn/sacn.hpp"

#include <memory>
#include <optional>

namespace qm::sacn {

inline constexpr std::string_view kSenderService = "sACN sender";
inline constexpr std::string_view kControlListenerService = "sACN control listener";

// Starts the sender when the manager starts and forwards nc::Sacn to it unchanged.
// Thread-safe: no (network thread).
class SacnSenderService final : public net::NetService
{
  public:
    explicit SacnSenderService(std::shared_ptr<Sacn> sacn) : sacn_(std::move(sacn)) {}
    std::string_view name() const override { return kSenderService; }
    std::vector<std::size_t> handled() const override;
    void attach(const net::NetServiceContext& context) override;
    boost::asio::awaitable<void> handle(NetCommand command) override;
    void release() override { commands_.reset(); }
    // Dropped once the sender has gone, or with a rate-limited WARN when kQueueCapacity wait (the
    // sender fell behind the network thread's own loop).
    void post(SacnCommand command);

    static constexpr std::size_t kQueueCapacity = 1024;

  private:
    std::shared_ptr<Sacn> sacn_;
    std::optional<net::QueueSender<SacnCommand>> commands_;
    OverflowWarning overflow_{"The sACN sender queue"};
};

std::shared_ptr<net::NetService> make_control_listener_service(std::shared_ptr<Sacn> sacn);

} // namespace qm::sacn
