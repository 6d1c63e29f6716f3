// The sACN network services: the sender (its own SacnCommand) and the control listener's slot.
#pragma once

#include "messages/overflow_warning.hpp"

#include "net/sacn/sacn.hpp"
#include "net/sacn/sacn_commands.hpp"

#include <memory>
#include <optional>

namespace qm::sacn {

// Starts the sender when the manager starts and forwards its SacnCommands to it unchanged.
// Thread-safe: no (network thread).
class SacnSenderService final : public net::TypedNetService<SacnCommand>
{
  public:
    explicit SacnSenderService(std::shared_ptr<Sacn> sacn) : sacn_(std::move(sacn)) {}
    std::string_view name() const override { return kSenderService; }
    void attach(const net::NetServiceContext& context) override;
    boost::asio::awaitable<void> on_command(SacnCommand command) override;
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

// The control listener's slot: takes SacnListenerCommand.
std::shared_ptr<net::NetService> make_control_listener_service(std::shared_ptr<Sacn> sacn);

} // namespace qm::sacn
