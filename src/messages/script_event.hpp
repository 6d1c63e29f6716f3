// ScriptEvent: a message to the script event thread (deck events for the Lua handlers, fired cues, stop).
#pragma once

#include "messages/queue_policy.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace qm {

namespace global_handler_event {

// onMeta(deck, title, artist, album); the texts hold the received bytes.
struct Meta
{
    std::string title;
    std::string artist;
    std::string album;
    bool operator==(const Meta&) const = default;
};

// onBeat(deck, beat, bpm).
struct Beat
{
    double bpm = 0.0;
    std::uint8_t beat = 0;
    bool operator==(const Beat&) const = default;
};

// onLive(live).
struct Live
{
    bool live = false;
    bool operator==(const Live&) const = default;
};

// onDeckSelected(deck).
struct DeckSelected
{
    bool operator==(const DeckSelected&) const = default;
};

} // namespace global_handler_event

using GlobalHandlerEvent = std::variant<global_handler_event::Meta, global_handler_event::Beat,
                                        global_handler_event::Live, global_handler_event::DeckSelected>;

namespace script_event {

struct CueFired
{
    std::uint32_t cue_id = 0;
    bool operator==(const CueFired&) const = default;
};

// `deck` is the on-screen deck number (1 to 6; 0 for no deck or where the event has none).
struct Global
{
    GlobalHandlerEvent event;
    std::uint8_t deck = 0;
    bool operator==(const Global&) const = default;
};

// Ends the thread; events queued behind it are dropped.
struct Stop
{
    bool operator==(const Stop&) const = default;
};

} // namespace script_event

using ScriptEvent = std::variant<script_event::CueFired, script_event::Global, script_event::Stop>;

// The script event thread's queue. A handler may run for up to 250 ms, so the feed's deck events
// (beats, metadata, live changes) are dropped once a script falls this far behind; a fired cue runs
// the operator's cue script and is kept, and the stop always goes in.
template <> struct QueuePolicy<ScriptEvent>
{
    static constexpr std::string_view name = "The script event queue";
    static constexpr std::size_t capacity = 1024;
    static constexpr std::size_t reserve = 4096;
    static QueueAdmission admission(const ScriptEvent& event)
    {
        if (std::holds_alternative<script_event::Stop>(event)) {
            return QueueAdmission::always;
        }
        return std::holds_alternative<script_event::CueFired>(event) ? QueueAdmission::essential
                                                                     : QueueAdmission::droppable;
    }
};

} // namespace qm
