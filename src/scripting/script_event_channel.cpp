// Each producer's notice as a script event.
#include "scripting/script_event_channel.hpp"

namespace qm::scripting {

void ScriptEventChannel::post(ScriptEvent event)
{
    // A failed post means the thread has ended: the event has no one to run it.
    (void)events_->post(std::move(event));
}

void ScriptEventChannel::post_beat(double bpm, std::uint8_t beat, std::uint8_t live_deck)
{
    post(script_event::Global{global_handler_event::Beat{bpm, beat}, live_deck});
}

void ScriptEventChannel::post_cue(std::uint32_t cue_id)
{
    post(script_event::CueFired{cue_id});
}

void ScriptEventChannel::post_metadata(std::string title, std::string artist, std::string album,
                                       std::uint8_t deck)
{
    post(script_event::Global{
        global_handler_event::Meta{std::move(title), std::move(artist), std::move(album)}, deck});
}

void ScriptEventChannel::post_deck_selected(std::uint8_t deck)
{
    post(script_event::Global{global_handler_event::DeckSelected{}, deck});
}

void ScriptEventChannel::post_live(bool live)
{
    post(script_event::Global{global_handler_event::Live{live}, 0});
}

} // namespace qm::scripting
