// The MIDI thread: clock ticks by deadline, output messages, device commands and learning.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "messages/bounded_queue.hpp"
#include "messages/mediator_message.hpp"
#include "messages/midi_command.hpp"
#include "messages/midi_out_message.hpp"
#include "midi/midi_port_access.hpp"

namespace qm::midi {

inline constexpr std::size_t kMidiQueueCapacity = 100;
inline constexpr int kMaxConnectAttempts = 4;
inline constexpr const char* kOutputClientName = "QuillmarshViewerPro MIDI Output";
inline constexpr const char* kInputClientName = "QuillmarshViewerPro MIDI Input";

using MidiCommandQueue = BoundedQueue<MidiCommand>;
using MidiOutQueue = BoundedQueue<MidiOutMessage>;

// The monotonic clock and the sleeps of the MIDI thread. Thread-safe: yes.
class MidiTiming
{
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~MidiTiming() = default;
    virtual time_point now() const = 0;
    virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

class SystemMidiTiming final : public MidiTiming
{
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::nanoseconds duration) override;
};

// The learn target that the input callback binds the next control to. Thread-safe: yes.
struct PendingLearn
{
    mutable std::shared_mutex mutex;
    std::optional<MediatorMessage> target;
};

// The MIDI thread's own state and its handlers; the loop in `run_midi_thread` calls them. Thread-safe:
// no (the MIDI thread), except `output_connected`, which anyone may read.
class MidiEngine
{
  public:
    MidiEngine(std::shared_ptr<MidiPortAccess> access, std::shared_ptr<MidiTiming> timing,
               std::shared_ptr<std::atomic<bool>> output_connected,
               std::shared_ptr<PendingLearn> pending_learn, MidiInputCallback on_input = {});
    ~MidiEngine();
    MidiEngine(const MidiEngine&) = delete;
    MidiEngine& operator=(const MidiEngine&) = delete;

    void handle(const MidiCommand& command);
    void handle(const MidiOutMessage& message);
    // Sends one tick when it is due and moves the deadline on by one interval, on the grid however late
    // this tick went out; only a stall of a whole interval or more restarts the grid from now, with no
    // catching up of the ticks missed.
    void tick_if_due();
    // Until when the loop may wait for output: the next tick itself (an absolute instant, so time the
    // loop spends between its clock reads is not added to the wait), or a day ahead with the clock off
    // (a command wakes the wait).
    MidiTiming::time_point wait_deadline() const;
    // Closes both connections and their clients.
    void close_all();

    bool clock_running() const { return clock_running_; }
    bool timecode_enabled() const { return timecode_enabled_; }
    double bpm() const { return bpm_; }
    std::chrono::nanoseconds tick_interval() const { return tick_interval_; }
    MidiTiming::time_point next_tick() const { return next_tick_; }
    const std::optional<std::string>& current_output() const { return output_.name; }
    const std::optional<std::string>& current_input() const { return input_.name; }

  private:
    // A client with its connection; the connection goes first.
    struct Open
    {
        std::unique_ptr<MidiClient> client;
        std::unique_ptr<MidiConnection> connection;
        std::optional<std::string> name;
        void close();
        bool is_open() const { return connection != nullptr; }
    };

    void set_device(Open& slot, MidiDirection direction, const std::string& name);
    Open connect(MidiDirection direction, const std::string& name);
    void send(std::span<const std::uint8_t> bytes, const char* failure_text);

    std::shared_ptr<MidiPortAccess> access_;
    std::shared_ptr<MidiTiming> timing_;
    std::shared_ptr<std::atomic<bool>> output_connected_;
    std::shared_ptr<PendingLearn> pending_learn_;
    MidiInputCallback on_input_;
    Open output_;
    Open input_;
    double bpm_ = 120.0; // before the interval, which is made from it
    std::chrono::nanoseconds tick_interval_;
    MidiTiming::time_point next_tick_;
    bool clock_running_ = false;
    bool timecode_enabled_ = false;
};

// The thread body: the commands waiting, a tick when due, then a wait for output until the next tick
// on the monotonic clock or until a command's post wakes it (`MidiOutQueue::wake`); nothing polls.
// Returns once the output queue is closed and drained, after closing both connections.
void run_midi_thread(MidiEngine& engine, MidiCommandQueue& commands, MidiOutQueue& output);

// Called on the MIDI thread before its loop: a real-time priority where the system allows it, so ticks
// and quarter frames leave on time while other programs load the machine, and the least timer slack
// (enter_timing_scheduling). Where the priority is refused the thread stays at normal priority, with
// one debug line.
void enter_clock_scheduling();
// For a thread that the MIDI thread starts (which inherits its scheduling): back to normal priority.
void leave_clock_scheduling();

} // namespace qm::midi
