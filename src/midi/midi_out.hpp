// The MIDI thread's output queue: timecode, beat clock and tempo, and the port scripts send notes through.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "messages/midi_out_message.hpp"

namespace qm::midi {

// The MIDI thread's output queue. A post never waits: a full queue drops it. Thread-safe: yes.
class MidiOutSink
{
  public:
    virtual ~MidiOutSink() = default;
    virtual void send_timecode(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds,
                               std::uint8_t frames, std::uint8_t rate) = 0;
    virtual void send_beat() = 0;
    virtual void send_tempo(double bpm) = 0;
};

// The output as scripts use it: whether a port is open, and posts that never wait. Thread-safe: yes.
class MidiOutPort
{
  public:
    virtual ~MidiOutPort() = default;
    virtual bool output_connected() const = 0;
    // The messages back to back, or none of them when the queue lacks room for all: a note on never
    // goes out without its note off.
    virtual bool try_send_all(std::span<const MidiOutMessage> messages) = 0;
};

// The MIDI handle: the output sink behind a mutex that the processing thread only tries.
struct MidiOutHandle
{
    std::mutex mutex;
    std::shared_ptr<MidiOutSink> sink;
};

} // namespace qm::midi
