// The mediator handlers' outgoing port: the TCNet half posts onto the node's data queue, the script
// half onto the script event thread's.
#include "app/mediator_outputs.hpp"

#include "net/tcnet/tcnet_service.hpp"
#include "net/tcnet/tcnet_update.hpp"
#include "scripting/script_event_channel.hpp"

namespace qm::app {

namespace {

// Passes the mediator handlers' deck and live changes on to TCNet and the scripts, either of which
// may be absent. make_mediator_outputs supplies both halves; one that is absent stays an empty
// optional, its posts do nothing, and callers need no test of their own.
class ProgramMediatorOutputs final : public controller::MediatorOutputs
{
  public:
    ProgramMediatorOutputs(std::optional<tcnet::TcnetPorts> tcnet,
                           std::shared_ptr<CommandSender<ScriptEvent>> script_events)
        : tcnet_(std::move(tcnet))
    {
        // A null sender never gets as far as the channel, so a filled scripts_ means there is a
        // sender behind it.
        if (script_events) {
            scripts_.emplace(std::move(script_events));
        }
    }

    void post_deck_selected(std::uint8_t deck) override
    {
        if (scripts_) {
            scripts_->post_deck_selected(deck);
        }
    }
    void post_live(bool on) override
    {
        if (scripts_) {
            scripts_->post_live(on);
        }
    }
    bool tcnet_running() const override
    {
        // Relaxed is enough for a lone flag, but it orders no other memory, and the answer may be
        // out of date by the time the caller acts on it.
        return tcnet_ && tcnet_->running && tcnet_->running->load(std::memory_order_relaxed);
    }
    void post_tcnet_live_layer(std::uint8_t deck) override
    {
        // Tests that the queue exists, not that the node runs; tcnet_running is the separate
        // question for that.
        if (tcnet_ && tcnet_->updates) {
            tcnet_->updates->post_live_layer(deck);
        }
    }

  private:
    std::optional<tcnet::TcnetPorts> tcnet_;
    std::optional<scripting::ScriptEventChannel> scripts_;
};

} // namespace

std::shared_ptr<controller::MediatorOutputs>
make_mediator_outputs(const net::NetServiceList* services,
                      std::shared_ptr<CommandSender<ScriptEvent>> script_events)
{
    // The ports are looked up once, here. With null services there are none, and tcnet_running
    // then answers false for the object's whole life.
    return std::make_shared<ProgramMediatorOutputs>(
        services != nullptr ? tcnet::tcnet_ports(*services) : std::nullopt, std::move(script_events));
}

} // namespace qm::app
