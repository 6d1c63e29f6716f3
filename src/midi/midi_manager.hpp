// The MIDI thread's owner: its two queues of 100, the thread, and the output sink of the feed.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "midi/midi_devices.hpp"
#include "midi/midi_out.hpp"
#include "midi/midi_thread.hpp"

namespace qm::midi {

// Commands and the clock and timecode switches come from the UI thread, which waits at most 3 s for
// room and then drops them with a WARN; output messages are only ever tried (a full queue drops them).
// Thread-safe: yes.
class MidiManager final : public MidiDevices, public MidiOutPort
{
  public:
    explicit MidiManager(std::shared_ptr<MidiPortAccess> access,
                         std::shared_ptr<MidiTiming> timing = std::make_shared<SystemMidiTiming>());
    ~MidiManager() override;

    // Spawns the thread, whose input connections learn into and map through `input`; a second call
    // does nothing.
    void start(MidiInput input) override;
    void set_output_device(const std::string& name) override;
    void set_input_device(const std::string& name) override;
    void close_devices() override;
    void set_clock_enabled(bool enabled) override;
    void set_timecode_enabled(bool enabled) override;
    // Closes both queues; the thread drains the output queue, closes its connections and is joined.
    void stop() override;
    std::shared_ptr<MidiOutSink> output_sink() override { return sink_; }

    void start_learning(MediatorMessage action) override;
    void stop_learning() override;
    // Drops the message when the queue is full.
    bool try_send(const MidiOutMessage& message) { return output_->try_send(message); }
    bool output_connected() const override { return output_connected_->load(std::memory_order_acquire); }
    bool try_send_all(std::span<const MidiOutMessage> messages) override
    {
        return output_->try_send_all(messages);
    }
    const std::shared_ptr<PendingLearn>& pending_learn() const { return pending_learn_; }

  private:
    void send_command(MidiCommand command);
    void send_output(MidiOutMessage message);

    std::shared_ptr<MidiPortAccess> access_;
    std::shared_ptr<MidiTiming> timing_;
    std::shared_ptr<MidiCommandQueue> commands_;
    std::shared_ptr<MidiOutQueue> output_;
    std::shared_ptr<std::atomic<bool>> output_connected_;
    std::shared_ptr<PendingLearn> pending_learn_;
    std::shared_ptr<MidiOutSink> sink_;
    std::thread thread_;
};

} // namespace qm::midi
