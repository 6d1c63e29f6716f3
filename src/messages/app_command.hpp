// AppCommand: a message to the controller on the UI thread. Decks are numbered 1 to 6.
#pragma once

#include "messages/queue_policy.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace qm::app_command {

// A deck's metadata changed.
struct TrackChanged
{
    std::string title;
    std::string artist;
    std::string album;
    std::uint8_t deck = 0;
    bool operator==(const TrackChanged&) const = default;
};

struct RefreshDeckCues
{
    std::uint8_t deck = 0;
    bool operator==(const RefreshDeckCues&) const = default;
};

struct RefreshCueListWindow
{
    bool operator==(const RefreshCueListWindow&) const = default;
};

struct RefreshSetlistWindow
{
    bool operator==(const RefreshSetlistWindow&) const = default;
};

// A loop deck event; every optional field absent when a deck's title changes.
struct LoopChanged
{
    std::optional<double> beats;
    std::optional<std::pair<double, double>> in_out; // loop in and out, seconds
    double position = 0.0;
    double bpm = 0.0;
    std::uint8_t deck = 0;
    bool operator==(const LoopChanged&) const = default;
};

struct NextCue
{
    std::string label;
    std::uint64_t value = 0; // countdown, in beats or seconds
    bool in_beats = false;
    bool operator==(const NextCue&) const = default;
};

struct CueFired
{
    std::string label;
    bool operator==(const CueFired&) const = default;
};

// The feed's source list changed: the newest list waits in the live deck state's source list slot
// (feed/live/source_list.hpp), so at most one of these is pending however many senders
// appear.
struct SourceListChanged
{
    bool operator==(const SourceListChanged&) const = default;
};

// A transfer landed in the cache under the track key.
struct WaveformArrived
{
    std::string key;
    bool operator==(const WaveformArrived&) const = default;
};

struct BeatgridArrived
{
    std::string key;
    bool operator==(const BeatgridArrived&) const = default;
};

struct CuesArrived
{
    std::string key;
    bool operator==(const CuesArrived&) const = default;
};

struct ReloadDeck
{
    std::uint8_t deck = 0;
    bool operator==(const ReloadDeck&) const = default;
};

struct FaderLevel
{
    float level = 0.0F; // 0..1
    std::uint8_t deck = 0;
    bool operator==(const FaderLevel&) const = default;
};

struct CrossfaderLevel
{
    float value = 0.0F; // 0..1
    bool operator==(const CrossfaderLevel&) const = default;
};

struct CopyDeck
{
    std::uint8_t from = 0;
    std::uint8_t to = 0;
    bool operator==(const CopyDeck&) const = default;
};

struct SwapDecks
{
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    bool operator==(const SwapDecks&) const = default;
};

// A feature's own command to the UI thread, its type erased: the controller hands it to the handlers that
// feature's UI side registered for its type (services/ui_side.hpp), so no feature adds an alternative
// here. Its type says whether a full queue may drop it: `T::admission`, a QueueAdmission. Equal: the
// same command object.
struct FeatureCommand
{
    std::type_index type = typeid(void);
    std::shared_ptr<const void> command;
    QueueAdmission admission = QueueAdmission::essential;

    template <class T> static FeatureCommand of(T command)
    {
        return FeatureCommand{typeid(T), std::make_shared<const T>(std::move(command)), T::admission};
    }
    bool operator==(const FeatureCommand&) const = default;
};

// Travels on the display refresh's queue; the controller ignores it.
struct ToggleRemainingTime
{
    std::uint8_t deck = 0;
    bool operator==(const ToggleRemainingTime&) const = default;
};

} // namespace qm::app_command

namespace qm {

using AppCommand =
    std::variant<app_command::TrackChanged, app_command::RefreshDeckCues, app_command::RefreshCueListWindow,
                 app_command::RefreshSetlistWindow, app_command::LoopChanged, app_command::NextCue,
                 app_command::CueFired, app_command::SourceListChanged, app_command::WaveformArrived,
                 app_command::BeatgridArrived, app_command::CuesArrived, app_command::ReloadDeck,
                 app_command::FaderLevel, app_command::CrossfaderLevel, app_command::CopyDeck,
                 app_command::SwapDecks, app_command::FeatureCommand, app_command::ToggleRemainingTime>;

// The controller's queues into the UI thread. Display values (levels, the next cue, a loop, the
// source list's wake) come again or are replaced by the next one; track changes (the track log),
// arrivals, reloads and the operator's deck copies and swaps are kept; a feature's command as its type
// says.
template <> struct QueuePolicy<AppCommand>
{
    static constexpr std::string_view name = "The UI controller queue";
    static constexpr std::size_t capacity = 4096;
    static constexpr std::size_t reserve = 4096;
    static QueueAdmission admission(const AppCommand& command)
    {
        namespace ac = app_command;
        if (const auto* feature = std::get_if<ac::FeatureCommand>(&command)) {
            return feature->admission;
        }
        if (std::holds_alternative<ac::LoopChanged>(command) ||
            std::holds_alternative<ac::NextCue>(command) || std::holds_alternative<ac::CueFired>(command) ||
            std::holds_alternative<ac::SourceListChanged>(command) ||
            std::holds_alternative<ac::FaderLevel>(command) ||
            std::holds_alternative<ac::CrossfaderLevel>(command)) {
            return QueueAdmission::droppable;
        }
        return QueueAdmission::essential;
    }
};

} // namespace qm
