// The script event thread's queue as its producers use it: the processing thread's beats, fired cues
// and metadata, the mediator handlers' deck selections and live flags.
#pragma once

#include <cstdint>
#include <memory>

#include "messages/command_sender.hpp"
#include "messages/script_event.hpp"
#include "scripting/script_events.hpp"

namespace qm::scripting {

// Posts never wait; once the event thread has ended a post is dropped without a word.
// Thread-safe: yes.
class ScriptEventChannel final : public ScriptEventSink
{
  public:
    explicit ScriptEventChannel(std::shared_ptr<CommandSender<ScriptEvent>> events)
        : events_(std::move(events))
    {
    }

    // `live_deck` and `deck` are on-screen numbers (1 to 6).
    void post_beat(double bpm, std::uint8_t beat, std::uint8_t live_deck) override;
    void post_cue(std::uint32_t cue_id) override;
    void post_metadata(std::string title, std::string artist, std::string album, std::uint8_t deck) override;
    // The new live deck, 0 for none.
    void post_deck_selected(std::uint8_t deck);
    void post_live(bool live);

  private:
    void post(ScriptEvent event);

    std::shared_ptr<CommandSender<ScriptEvent>> events_;
};

} // namespace qm::scripting
