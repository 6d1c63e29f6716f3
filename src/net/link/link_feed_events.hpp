// The live deck's beats as the Link session's tempo.
#pragma once

#include "feed/processing/feed_events.hpp"
#include "messages/command_sender.hpp"

#include <memory>

namespace qm::link {

// Each beat forces the session's beat and tempo; the manager drops it while Link is off.
class LinkFeedEvents final : public feed::FeedEventListener
{
  public:
    explicit LinkFeedEvents(std::shared_ptr<NetCommandSender> commands) : commands_(std::move(commands)) {}
    void on_live_beat(const feed::LiveBeat& event) override
    {
        if (commands_) {
            (void)commands_->post(net_command::LinkTempo{event.beat, event.bpm});
        }
    }

  private:
    std::shared_ptr<NetCommandSender> commands_;
};

} // namespace qm::link
