// The mediator handlers' outgoing port while scripts and TCNet are not built: every notice is dropped.
#pragma once

#include "controller/mediator_outputs.hpp"

namespace qm::controller {

class MediatorOutputsStandIn final : public MediatorOutputs
{
  public:
    void post_deck_selected(std::uint8_t) override {}
    void post_live(bool) override {}
    bool tcnet_running() const override { return false; }
    void post_tcnet_live_layer(std::uint8_t) override {}
};

} // namespace qm::controller
