// BrvEvent: one decoded feed event for the BRV processing thread, tagged with its sender.
#pragma once

#include "feed/codec/brv_records.hpp"
#include "feed/live/live_view.hpp"
#include "messages/queue_policy.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qm::feed {

// Every alternative carries `source_id`: the sender's IPv4 address, first octet most significant
// (0 for a chat message typed into a web viewer browser).
namespace brv_event {

struct Time
{ // feed kind 1
    std::uint32_t source_id = 0;
    BrvTimePacket packet;
};

struct Metadata
{ // feed kind 2
    std::uint32_t source_id = 0;
    BrvMetadataPacket packet;
};

struct Control
{ // feed kind 0
    std::uint32_t source_id = 0;
    BrvControlPacket packet;
};

struct WaveformReady
{ // a waveform transfer finished and was cached
    std::uint32_t source_id = 0;
    std::string track_key;
};

struct BeatgridReady
{ // a beat-grid transfer finished and was cached
    std::uint32_t source_id = 0;
    std::string track_key;
};

struct CuesReady
{ // a cues transfer finished and was cached
    std::uint32_t source_id = 0;
    std::string track_key;
};

struct SourceSeen
{ // first datagram of a sender
    std::uint32_t source_id = 0;
    std::string address; // dotted IPv4 text
};

struct WaveformRequest
{ // feed kind 3
    std::uint32_t source_id = 0;
    std::uint8_t deck = 0; // the requested source deck
};

struct Chat
{ // Data of a "chat" data packet, still enciphered
    std::uint32_t source_id = 0;
    Bytes ciphertext;
};

struct DeckEvent
{ // feed kind 4
    std::uint32_t source_id = 0;
    BrvDeckEventPacket packet;
};

// The changes the program posts to the live deck state: the processing thread owns the routing and
// the words below, and applies them in queue order, between datagrams.
namespace routing_command {

struct AssignSource
{ // viewer deck 1-6 follows this source (0: none); saved to state.json
    std::uint8_t deck = 0;
    std::uint32_t source_id = 0;
};

struct AssignMixerSource
{ // the mixer follows this source (0: none); saved to state.json
    std::uint32_t source_id = 0;
};

struct ChooseSourceDeck
{ // viewer deck 1-6 shows this source deck; a viewer deck that showed it takes the old one (a swap)
    std::uint8_t deck = 0;
    std::uint8_t source_deck = 0;
};

struct AssignMixerDeck
{ // saved to state.json
    std::uint8_t mixer_deck = 0;
};

} // namespace routing_command

// The other live deck words the processing thread reads (LiveDeckState's live deck, live offset, deck
// offsets, live flag, Timecode B deck and settings words): like the routing, only that thread writes
// them, between datagrams, so it never reads half of a change; other threads post these and read.
namespace live_command {

struct SelectLiveDeck
{ // the live deck, 0 (none) to 6; the live offset becomes that deck's offset (0 keeps it)
    std::uint8_t deck = 0;
};

struct SetDeckOffset
{ // viewer deck 1-6's setlist offset in seconds, and the live offset when it is the live deck
    std::uint8_t deck = 0;
    double offset = 0.0;
};

struct SetLiveFlag
{
    bool on = false;
};

struct SelectTimecodeB
{ // 0 (none) to 6
    std::uint8_t deck = 0;
};

struct ApplyLiveConfiguration : LiveConfiguration
{ // the settings the processing thread follows, as a whole
};

} // namespace live_command

// Routing changes are saved to state.json; the live commands are not.
using RoutingCommand =
    std::variant<routing_command::AssignSource, routing_command::AssignMixerSource,
                 routing_command::ChooseSourceDeck, routing_command::AssignMixerDeck,
                 live_command::SelectLiveDeck, live_command::SetDeckOffset, live_command::SetLiveFlag,
                 live_command::SelectTimecodeB, live_command::ApplyLiveConfiguration>;

struct Command
{ // posted inside the program (source 0)
    std::uint32_t source_id = 0;
    RoutingCommand command;
};

} // namespace brv_event

// One message of the BRV event queue, moved by value.
using BrvEvent =
    std::variant<brv_event::Time, brv_event::Metadata, brv_event::Control, brv_event::WaveformReady,
                 brv_event::BeatgridReady, brv_event::CuesReady, brv_event::SourceSeen,
                 brv_event::WaveformRequest, brv_event::Chat, brv_event::DeckEvent, brv_event::Command>;

// The sender of any event.
std::uint32_t source_id_of(const BrvEvent& event) noexcept;

} // namespace qm::feed

namespace qm {

// The BRV processing thread's queue. Datagrams of the feed (from any sender on the network) are
// dropped once the thread is this far behind: the next time packet replaces a dropped one. Routing
// and live commands (the operator's) and finished transfers (bounded by the transfer limits) are kept.
template <> struct QueuePolicy<feed::BrvEvent>
{
    static constexpr std::string_view name = "The BRV event queue";
    static constexpr std::size_t capacity = 16384;
    static constexpr std::size_t reserve = 1024;
    static QueueAdmission admission(const feed::BrvEvent& event)
    {
        namespace ev = feed::brv_event;
        if (std::holds_alternative<ev::Command>(event) || std::holds_alternative<ev::WaveformReady>(event) ||
            std::holds_alternative<ev::BeatgridReady>(event) ||
            std::holds_alternative<ev::CuesReady>(event)) {
            return QueueAdmission::essential;
        }
        return QueueAdmission::droppable;
    }
};

} // namespace qm
