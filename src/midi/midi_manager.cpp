// The MIDI manager's senders and the thread's lifetime.
#include "midi/midi_manager.hpp"

#include <pthread.h>

#include "logging/log.hpp"
#include "midi/midi_input.hpp"

namespace qm::midi {

namespace {

// Requests from other threads reach the one MIDI thread over two bounded queues: device and learn
// commands over the first, musical messages and output switches over the second, which is also
// where the thread waits. start() builds the engine and launches the thread; stop() closes both
// queues and joins it. The setters only enqueue, so a device need not be open yet when they
// return. The queues, the connected flag and the pending learn are shared pointers, handed both to
// this object and to the thread's side.
constexpr std::chrono::seconds kUiSendWait{3};

// The feed's MIDI output: tries the queue and never waits.
class QueueSink final : public MidiOutSink
{
  public:
    explicit QueueSink(std::shared_ptr<MidiOutQueue> queue) : queue_(std::move(queue)) {}
    void send_timecode(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds, std::uint8_t frames,
                       std::uint8_t rate) override
    {
        queue_->try_send(midi_out::Timecode{hours, minutes, seconds, frames, rate});
    }
    void send_beat() override { queue_->try_send(midi_out::Beat{}); }
    void send_tempo(double bpm) override { queue_->try_send(midi_out::Tempo{bpm}); }

  private:
    std::shared_ptr<MidiOutQueue> queue_;
};

} // namespace

MidiManager::MidiManager(std::shared_ptr<MidiPortAccess> access, std::shared_ptr<MidiTiming> timing)
    : access_(std::move(access)), timing_(std::move(timing)),
      commands_(std::make_shared<MidiCommandQueue>(kMidiQueueCapacity, "The MIDI command queue")),
      output_(std::make_shared<MidiOutQueue>(kMidiQueueCapacity, "The MIDI output queue")),
      output_connected_(std::make_shared<std::atomic<bool>>(false)),
      pending_learn_(std::make_shared<PendingLearn>()), sink_(std::make_shared<QueueSink>(output_))
{
}

MidiManager::~MidiManager()
{
    stop();
}

void MidiManager::start(MidiInput input)
{
    // A closed output queue means that stop() has run. Nothing here reopens the queues, so a
    // stopped manager stays stopped.
    if (thread_.joinable() || output_->is_closed()) {
        return;
    }
    if (!input.mapping) {
        input.mapping = std::make_shared<MidiMapping>();
    }
    auto engine = std::make_shared<MidiEngine>(access_, timing_, output_connected_, pending_learn_,
                                               midi_input_callback(pending_learn_, std::move(input)));
    // The lambda captures copies of the shared pointers and not `this`, so the engine and both
    // queues live as long as the thread uses them.
    thread_ = std::thread([engine, commands = commands_, output = output_] {
        // Named so that per-thread tools (top -H, chrt -p, perf) tell it apart.
        pthread_setname_np(pthread_self(), "qm-midi");
        enter_clock_scheduling();
        run_midi_thread(*engine, *commands, *output);
    });
}

void MidiManager::send_command(MidiCommand command)
{
    // A false result means that the wait ran out or that the queue is closed. Only the first case
    // warns; a command sent after stop() is dropped silently.
    if (commands_->send_for(std::move(command), kUiSendWait)) {
        // The thread waits on its output queue: the wake tells it to look at its commands.
        output_->wake();
    } else if (!commands_->is_closed()) {
        log::logger("midi")->warn("MIDI thread busy for {} s; dropped a device command", kUiSendWait.count());
    }
}

void MidiManager::send_output(MidiOutMessage message)
{
    // No wake is needed here, because this is the queue the thread waits on.
    if (!output_->send_for(message, kUiSendWait) && !output_->is_closed()) {
        log::logger("midi")->warn("MIDI thread busy for {} s; dropped an output switch", kUiSendWait.count());
    }
}

void MidiManager::set_output_device(const std::string& name)
{
    send_command(midi_command::SetOutputDevice{name});
}

void MidiManager::set_input_device(const std::string& name)
{
    send_command(midi_command::SetInputDevice{name});
}

void MidiManager::close_devices()
{
    send_command(midi_command::DisableMidi{});
}

void MidiManager::start_learning(MediatorMessage action)
{
    send_command(midi_command::StartLearning{std::move(action)});
}

void MidiManager::stop_learning()
{
    send_command(midi_command::StopLearning{});
}

void MidiManager::set_clock_enabled(bool enabled)
{
    send_output(midi_out::SetClockEnabled{enabled});
}

void MidiManager::set_timecode_enabled(bool enabled)
{
    send_output(midi_out::SetTimecodeEnabled{enabled});
}

void MidiManager::stop()
{
    // Both queues must close before the join, which waits for the thread to end. The joinable()
    // test lets the destructor call this again after an explicit stop(), or without any start().
    commands_->close();
    output_->close();
    if (thread_.joinable()) {
        thread_.join();
    }
}

} // namespace qm::midi
