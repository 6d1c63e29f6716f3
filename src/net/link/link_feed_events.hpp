// The live deck's beats as the Link session's tempo.
#pragma once

#include "feed/live/feed_events.hpp"
#include "messages/command_sender.hpp"
#include "net/link/link_commands.hpp"

#include <memory>

namespace qm::link {

// Each beat forces the session's beat (the grid position its time packet carried) and tempo; the service
// drops it while Link is off.
class LinkFeedEvents final : public feed::FeedEventListener
{
  public:
    // Null `commands`: nothing is posted.
    explicit LinkFeedEvents(std::shared_ptr<CommandSender<LinkCommand>> commands)
        : commands_(std::move(commands))
    {
    }
    void on_live_beat(const feed::LiveBeat& event) override
    {
        if (commands_) {
            (void)commands_->post(LinkTempo{event.beat_position, event.bpm, event.at});
        }
    }

  private:
    std::shared_ptr<CommandSender<LinkCommand>> commands_;
};

} // namespace qm::link
