// The script event thread's queue: what the scripts hear of the feed (beats, fired cues, metadata).
#pragma once

#include <cstdint>
#include <string>

namespace qm::scripting {

// Posts never wait. Thread-safe: yes.
class ScriptEventSink
{
  public:
    virtual ~ScriptEventSink() = default;
    virtual void post_beat(double bpm, std::uint8_t beat, std::uint8_t live_deck) = 0;
    virtual void post_cue(std::uint32_t cue_id) = 0;
    virtual void post_metadata(std::string title, std::string artist, std::string album,
                               std::uint8_t deck) = 0;
};

} // namespace qm::scripting
