// The mediator handlers' outgoing port: the TCNet half posts onto the node's data queue.
#include "app/mediator_outputs.hpp"

#include "net/tcnet/tcnet_service.hpp"
#include "net/tcnet/tcnet_update.hpp"

namespace qm::app {

namespace {

class ProgramMediatorOutputs final : public controller::MediatorOutputs
{
  public:
    explicit ProgramMediatorOutputs(std::optional<tcnet::TcnetPorts> tcnet) : tcnet_(std::move(tcnet)) {}

    void post_deck_selected(std::uint8_t) override {}
    void post_live(bool) override {}
    bool tcnet_running() const override
    {
        return tcnet_ && tcnet_->running && tcnet_->running->load(std::memory_order_relaxed);
    }
    void post_tcnet_live_layer(std::uint8_t deck) override
    {
        if (tcnet_ && tcnet_->updates) {
            tcnet_->updates->post_live_layer(deck);
        }
    }

  private:
    std::optional<tcnet::TcnetPorts> tcnet_;
};

} // namespace

std::shared_ptr<controller::MediatorOutputs> make_mediator_outputs(const net::NetServiceList* services)
{
    return std::make_shared<ProgramMediatorOutputs>(services != nullptr ? tcnet::tcnet_ports(*services)
                                                                        : std::nullopt);
}

} // namespace qm::app
