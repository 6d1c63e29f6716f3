// MediatorMessage: a control event for the mediator, a number or a text for the handler of a key.
#pragma once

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

} // namespace qm
