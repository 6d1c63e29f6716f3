// The script events until the Lua engine lands: a fired cue is logged, everything else is dropped.
#pragma once

#include "scripting/script_events.hpp"

namespace qm::scripting {

class ScriptEventsStandIn final : public ScriptEventSink
{
  public:
    void post_beat(double bpm, std::uint8_t beat, std::uint8_t live_deck) override;
    void post_cue(std::uint32_t cue_id) override;
    void post_metadata(std::string title, std::string artist, std::string album, std::uint8_t deck) override;
};

} // namespace qm::scripting
