// The mediator handlers' outgoing port: the notices they send besides the live deck state.
#pragma once

#include <cstdint>

namespace qm::controller {

// Where the mediator handlers' notices go besides the live deck state: the script events
// DeckSelected and Live, and the TCNet node's live layer (only while it runs). Posts never wait.
// Thread-safe: yes.
class MediatorOutputs
{
  public:
    virtual ~MediatorOutputs() = default;
    virtual void post_deck_selected(std::uint8_t deck) = 0;
    virtual void post_live(bool on) = 0;
    virtual bool tcnet_running() const = 0;
    virtual void post_tcnet_live_layer(std::uint8_t deck) = 0;
};

} // namespace qm::controller
