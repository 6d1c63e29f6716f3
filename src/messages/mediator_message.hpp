// MediatorMessage: a control event for the mediator, a number or a text for the handler of a key.
#pragma once

#include "messages/queue_policy.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace qm {

// Keys of the mediator's handlers.
constexpr std::int32_t kMediatorKeyLiveDeck = 0;
constexpr std::int32_t kMediatorKeyLive = 1;
constexpr std::int32_t kMediatorKeyRecordCue = 2;
constexpr std::int32_t kMediatorKeyAddToSetlist = 3;
constexpr std::int32_t kMediatorKeyTimecodeBDeck = 4;

namespace mediator_message {

// For the number handler of the key.
struct Numeric
{
    std::int32_t key = 0;
    std::int32_t deck = 0;
    double value = 0.0;
    bool operator==(const Numeric&) const = default;
};

// For the text handler of the key.
struct String
{
    std::int32_t key = 0;
    std::int32_t deck = 0;
    std::string text;
    bool operator==(const String&) const = default;
};

} // namespace mediator_message

using MediatorMessage = std::variant<mediator_message::Numeric, mediator_message::String>;

// The mediator's queue. A recorded cue and a setlist entry are the operator's data and are kept; the
// other keys (live deck, live flag, Timecode B deck) are settings whose next message replaces them,
// and the network's control inputs (OSC, sACN, Art-Net) may send them at any rate.
template <> struct QueuePolicy<MediatorMessage>
{
    static constexpr std::string_view name = "The mediator queue";
    static constexpr std::size_t capacity = 8192;
    static constexpr std::size_t reserve = 8192;
    static QueueAdmission admission(const MediatorMessage& message)
    {
        const std::int32_t key = std::visit([](const auto& m) { return m.key; }, message);
        return key == kMediatorKeyRecordCue || key == kMediatorKeyAddToSetlist ? QueueAdmission::essential
                                                                               : QueueAdmission::droppable;
    }
};

} // namespace qm
