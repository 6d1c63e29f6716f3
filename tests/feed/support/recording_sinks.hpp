// Recording fakes of the processing thread's script, MIDI and TCNet outputs, for tests.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "feed/live/output_sinks.hpp"
#include "midi/midi_out.hpp"
#include "net/tcnet/tcnet_feed.hpp"
#include "scripting/script_events.hpp"

namespace qm::feed::testing {

// Each struct here holds the arguments of one sink call as plain values. The defaulted equality
// compares them member by member, so a test can compare a record, or a whole vector of them, in
// one expression; doubles must match exactly, without a tolerance.
struct ScriptBeat
{
    double bpm = 0.0;
    std::uint8_t beat = 0;
    std::uint8_t live_deck = 0;
    bool operator==(const ScriptBeat&) const = default;
};
struct ScriptCue
{
    std::uint32_t cue_id = 0;
    bool operator==(const ScriptCue&) const = default;
};
struct ScriptMetadata
{
    // The order matters: post_metadata fills this by position, and with three strings in a row a
    // swapped pair would still compile.
    std::string title, artist, album;
    std::uint8_t deck = 0;
    bool operator==(const ScriptMetadata&) const = default;
};
using ScriptRecord = std::variant<ScriptBeat, ScriptCue, ScriptMetadata>;

struct MidiTimecode
{
    std::uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0, rate = 0;
    bool operator==(const MidiTimecode&) const = default;
};
// With no fields, any two of these are equal, so a beat shows only by its place and count among
// the other records.
struct MidiBeat
{
    bool operator==(const MidiBeat&) const = default;
};
struct MidiTempo
{
    double bpm = 0.0;
    bool operator==(const MidiTempo&) const = default;
};
using MidiRecord = std::variant<MidiTimecode, MidiBeat, MidiTempo>;

struct TcnetDeckStatus
{
    std::uint8_t deck = 0;
    double position = 0.0, length = 0.0, bpm = 0.0, pitch = 0.0;
    std::uint8_t beat = 0;
    bool playing = false;
    bool operator==(const TcnetDeckStatus&) const = default;
};
struct TcnetLevels
{
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0, crossfader = 0.0;
    bool operator==(const TcnetLevels&) const = default;
};
struct TcnetTrack
{
    // Artist comes first here, the reverse of ScriptMetadata, to match the parameters of
    // post_track.
    std::string artist, title;
    std::uint8_t deck = 0;
    bool operator==(const TcnetTrack&) const = default;
};
using TcnetRecord = std::variant<TcnetDeckStatus, TcnetLevels, TcnetTrack>;

// Keeps every record in order. Thread-safe: yes.
template <typename Record> class Recorder
{
  public:
    // Returns the records and leaves the list empty under one lock, so a record posted meanwhile
    // from another thread lands either in this result or in the next, never in both or neither.
    std::vector<Record> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(records_, {});
    }
    // Copies under the lock and removes nothing, so repeated calls see the earlier records again
    // until take() empties the list.
    std::vector<Record> records() const
    {
        std::lock_guard lock(mutex_);
        return records_;
    }

  protected:
    void record(Record r)
    {
        std::lock_guard lock(mutex_);
        records_.push_back(std::move(r));
    }

  private:
    // Mutable because records() is const and still has to lock it.
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

// The code under test posts through the sink base, while the test reads the same object through
// the Recorder base.
class RecordingScriptEvents final : public scripting::ScriptEventSink, public Recorder<ScriptRecord>
{
  public:
    void post_beat(double bpm, std::uint8_t beat, std::uint8_t live_deck) override
    {
        record(ScriptBeat{bpm, beat, live_deck});
    }
    void post_cue(std::uint32_t cue_id) override { record(ScriptCue{cue_id}); }
    void post_metadata(std::string title, std::string artist, std::string album, std::uint8_t deck) override
    {
        record(ScriptMetadata{std::move(title), std::move(artist), std::move(album), deck});
    }
};

class RecordingMidiOut final : public midi::MidiOutSink, public Recorder<MidiRecord>
{
  public:
    void send_timecode(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds, std::uint8_t frames,
                       std::uint8_t rate) override
    {
        record(MidiTimecode{hours, minutes, seconds, frames, rate});
    }
    void send_beat() override { record(MidiBeat{}); }
    void send_tempo(double bpm) override { record(MidiTempo{bpm}); }
};

class RecordingTcnetFeed final : public tcnet::TcnetFeedSink, public Recorder<TcnetRecord>
{
  public:
    void post_deck_status(std::uint8_t deck, double position, double length, double bpm, double pitch,
                          std::uint8_t beat, bool playing) override
    {
        record(TcnetDeckStatus{deck, position, length, bpm, pitch, beat, playing});
    }
    void post_levels(double a, double b, double c, double d, double crossfader) override
    {
        record(TcnetLevels{a, b, c, d, crossfader});
    }
    void post_track(std::string artist, std::string title, std::uint8_t deck) override
    {
        record(TcnetTrack{std::move(artist), std::move(title), deck});
    }
};

// A clock that moves only when told. Thread-safe: no.
class ManualMonotonicClock final : public MonotonicClock
{
  public:
    time_point now() const override { return now_; }
    // Steps add up: two calls with 20 ms move now() by 40 ms. Nothing locks now_, so calls from
    // different threads need outside synchronisation.
    void advance(std::chrono::steady_clock::duration d) { now_ += d; }

  private:
    // Starts an hour past the epoch, so a default time_point{} reads as one hour old, not as the
    // present.
    time_point now_ = time_point{} + std::chrono::hours(1);
};

} // namespace qm::feed::testing
