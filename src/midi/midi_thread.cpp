// The MIDI thread's pass, its output encodings and the device connection procedure.
#include "midi/midi_thread.hpp"

#include <thread>
#include <type_traits>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "midi/midi_bytes.hpp"
#include "midi/midi_port_lists.hpp"
#include "util/timing_thread.hpp"

namespace qm::midi {

namespace {

// With the clock off nothing is due: only output, a command (which wakes the wait) or the close end it.
constexpr std::chrono::hours kIdleWait{24};
// Set between closing one device and opening the next in set_device. The sleep runs on the MIDI
// thread, so no tick or message goes out during it.
constexpr std::chrono::milliseconds kCloseSettle{150};
// Multiplied by the attempt number in connect: 200 ms after the first failure, 400 ms after the
// second, 600 ms after the third.
constexpr std::chrono::milliseconds kRetryStep{200};

std::shared_ptr<spdlog::logger> midi_log()
{
    return log::logger("midi");
}

// For log lines: the names A and B give ["A", "B"], and an empty list gives [].
std::string quoted_list(const std::vector<std::string>& names)
{
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += fmt::format("{}\"{}\"", i == 0 ? "" : ", ", names[i]);
    }
    return text + "]";
}

// The texts of one direction of the connection procedure.
struct DirectionTexts
{
    const char* client_name;
    const char* context_failure;
    const char* kind; // "output" or "input"
};

DirectionTexts texts_for(MidiDirection direction)
{
    if (direction == MidiDirection::kOutput) {
        return {kOutputClientName, "Failed to create MidiOutput context", "output"};
    }
    return {kInputClientName, "Failed to create MidiInput context", "input"};
}

} // namespace

void enter_clock_scheduling()
{
    // A value here is the text of the refusal, which is logged and otherwise ignored: the thread
    // carries on without the priority.
    if (const auto refused = enter_timing_scheduling()) {
        midi_log()->debug("MIDI thread runs at normal priority: {}", *refused);
    }
}

void leave_clock_scheduling()
{
    leave_timing_scheduling();
}

void SystemMidiTiming::sleep_for(std::chrono::nanoseconds duration)
{
    std::this_thread::sleep_for(duration);
}

void MidiEngine::Open::close()
{
    // The connection goes before the client it was made from. The name goes too, so
    // current_output() and current_input() name a device only while it is open.
    connection.reset();
    client.reset();
    name.reset();
}

// Members are initialised in declaration order, so timing_ is filled before next_tick_ reads the
// clock through it. The first deadline lies one interval ahead, but no tick goes out until
// SetClockEnabled starts the clock.
MidiEngine::MidiEngine(std::shared_ptr<MidiPortAccess> access, std::shared_ptr<MidiTiming> timing,
                       std::shared_ptr<std::atomic<bool>> output_connected,
                       std::shared_ptr<PendingLearn> pending_learn, MidiInputCallback on_input)
    : access_(std::move(access)), timing_(std::move(timing)), output_connected_(std::move(output_connected)),
      pending_learn_(std::move(pending_learn)), on_input_(std::move(on_input)),
      tick_interval_(clock_interval(bpm_)), next_tick_(timing_->now() + tick_interval_)
{
    // With a callback that does nothing in place of an empty one, connect can hand on_input_ over
    // without a check.
    if (!on_input_) {
        on_input_ = [](std::span<const std::uint8_t>) {};
    }
}

MidiEngine::~MidiEngine()
{
    // The loop may have closed both slots already; resetting empty pointers does nothing, so a
    // second close is harmless.
    close_all();
}

void MidiEngine::close_all()
{
    input_.close();
    output_.close();
    output_connected_->store(false, std::memory_order_release);
}

// Needs an open output: the connection is dereferenced unchecked, so callers test
// output_.is_open() first. A null failure_text drops the error without a log line.
void MidiEngine::send(std::span<const std::uint8_t> bytes, const char* failure_text)
{
    if (auto sent = output_.connection->send(bytes); !sent && failure_text) {
        // The format string comes in as a parameter and is no compile-time constant, hence
        // fmt::runtime.
        midi_log()->error(fmt::runtime(failure_text), sent.error());
    }
}

void MidiEngine::handle(const MidiOutMessage& message)
{
    std::visit(
        [this](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, midi_out::NoteOn>) {
                if (output_.is_open()) {
                    send(note_on_bytes(m), "Failed to send MIDI note on: {}");
                }
            } else if constexpr (std::is_same_v<M, midi_out::NoteOff>) {
                if (output_.is_open()) {
                    send(note_off_bytes(m), "Failed to send MIDI note off: {}");
                }
            } else if constexpr (std::is_same_v<M, midi_out::ControlChange>) {
                if (output_.is_open()) {
                    send(control_change_bytes(m), "Failed to send MIDI control change: {}");
                }
            } else if constexpr (std::is_same_v<M, midi_out::Timecode>) {
                if (output_.is_open() && timecode_enabled_) {
                    for (const std::uint8_t data : quarter_frame_data(m)) {
                        // Each data byte leaves as a message of its own behind the status byte. A
                        // failed piece is logged and the remaining ones are still sent.
                        const std::array<std::uint8_t, 2> piece{kQuarterFrame, data};
                        send(piece, "Failed to send MIDI quarter frame: {}");
                    }
                }
            } else if constexpr (std::is_same_v<M, midi_out::Tempo>) {
                // A refused tempo changes nothing. An accepted one leaves next_tick_ alone: the
                // tick already scheduled keeps its time, and the new interval counts from there.
                if (accepts_tempo(bpm_, m.bpm)) {
                    bpm_ = m.bpm;
                    tick_interval_ = clock_interval(bpm_);
                }
            } else if constexpr (std::is_same_v<M, midi_out::SetClockEnabled>) {
                // Only a start from standstill sets a new deadline, since the old one may be long
                // past and would fire at once. Enabling a running clock again keeps its grid.
                if (m.enabled && !clock_running_) {
                    next_tick_ = timing_->now() + tick_interval_;
                }
                clock_running_ = m.enabled;
            } else if constexpr (std::is_same_v<M, midi_out::SetTimecodeEnabled>) {
                timecode_enabled_ = m.enabled;
            } else {
                // Beat has no effect here. The assertion stops the build if the variant gains an
                // alternative without a branch of its own.
                static_assert(std::is_same_v<M, midi_out::Beat>);
            }
        },
        message);
}

void MidiEngine::tick_if_due()
{
    if (!clock_running_) {
        return;
    }
    const auto now = timing_->now();
    if (now < next_tick_) {
        return;
    }
    // The deadline moves on even with no output open, so a device connected later joins the
    // running grid.
    if (output_.is_open()) {
        const std::array<std::uint8_t, 1> tick{kTimingClock};
        // No failure text: a lost port would otherwise log an error at every interval.
        send(tick, nullptr);
    }
    // Counting from the deadline, not from now, keeps a late tick from shifting the later ones.
    // With a 20 ms interval and a tick due at 100 ms, sending it at 105 gives 120 as the next.
    // Sending it at 125 also gives 120, which is past, so the next becomes 145.
    next_tick_ += tick_interval_;
    if (next_tick_ <= now) {
        next_tick_ = now + tick_interval_;
    }
}

MidiTiming::time_point MidiEngine::wait_deadline() const
{
    return clock_running_ ? next_tick_ : timing_->now() + kIdleWait;
}

void MidiEngine::handle(const MidiCommand& command)
{
    std::visit(
        [this](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, midi_command::SetOutputDevice>) {
                set_device(output_, MidiDirection::kOutput, c.name);
                // Taken from the slot, not from the request: false when the attempts failed, still
                // true when the request was redundant.
                output_connected_->store(output_.is_open(), std::memory_order_release);
            } else if constexpr (std::is_same_v<C, midi_command::SetInputDevice>) {
                set_device(input_, MidiDirection::kInput, c.name);
            } else if constexpr (std::is_same_v<C, midi_command::DisableMidi>) {
                if (input_.is_open()) {
                    input_.close();
                    midi_log()->info("MIDI input closed (MIDI disabled)");
                }
                input_.name.reset();
                if (output_.is_open()) {
                    output_.close();
                    midi_log()->info("MIDI output closed (MIDI disabled)");
                }
                output_.name.reset();
                output_connected_->store(false, std::memory_order_release);
            } else if constexpr (std::is_same_v<C, midi_command::StartLearning>) {
                // Exclusive, because the input callback shares the target. A second StartLearning
                // replaces the target of the first.
                std::unique_lock lock(pending_learn_->mutex);
                pending_learn_->target = c.action;
            } else {
                static_assert(std::is_same_v<C, midi_command::StopLearning>);
                std::unique_lock lock(pending_learn_->mutex);
                pending_learn_->target.reset();
            }
        },
        command);
}

void MidiEngine::set_device(Open& slot, MidiDirection direction, const std::string& name)
{
    // The name alone is not enough: a device whose connection failed is tried again when it is
    // requested again.
    if (slot.is_open() && slot.name == name) {
        midi_log()->debug("MIDI {} '{}' already connected; ignoring redundant request",
                          texts_for(direction).kind, name);
        return;
    }
    if (slot.is_open()) {
        // Must come before the assignment below, which replaces the client before the connection
        // and would so reverse the order that close() keeps.
        slot.close();
        if (direction == MidiDirection::kOutput) {
            // Cleared before the pause and the attempts, whose sleeps can add up to 2 s, so that
            // other threads do not take the output for connected meanwhile.
            output_connected_->store(false, std::memory_order_release);
        }
        timing_->sleep_for(kCloseSettle);
    }
    slot = connect(direction, name);
}

// Each attempt opens a new client and lists the ports afresh, so a device that appears between
// attempts is found. Failure gives an empty Open. The sleeps hold up the MIDI thread, and
// tick_if_due copes with the ticks missed.
MidiEngine::Open MidiEngine::connect(MidiDirection direction, const std::string& name)
{
    const auto texts = texts_for(direction);
    const bool output = direction == MidiDirection::kOutput;
    for (int attempt = 1; attempt <= kMaxConnectAttempts; ++attempt) {
        auto client = access_->open_client(texts.client_name);
        // Without a client there is nothing to search, so this ends the procedure at once, with no
        // retry.
        if (!client) {
            midi_log()->error(texts.context_failure);
            return {};
        }
        std::vector<MidiPortInfo> ports;
        for (auto& port : (*client)->ports()) {
            if (port_allows(port, direction)) {
                ports.push_back(std::move(port));
            }
        }
        const std::vector<std::string> names = port_names(ports, direction);
        std::size_t found = 0;
        // The index found here is used on ports as well, so names must keep the order of the
        // filtered list. The first match wins; an empty list counts as not found.
        while (found < names.size() && names[found] != name) {
            ++found;
        }
        if (found == names.size()) {
            midi_log()->error("MIDI {} port '{}' not found (attempt {}/{}). Available ports: {}", texts.kind,
                              name, attempt, kMaxConnectAttempts, quoted_list(names));
        } else {
            auto connection = (*client)->connect(ports[found], direction, texts.client_name,
                                                 output ? MidiInputCallback{} : on_input_);
            if (connection) {
                if (output) {
                    midi_log()->info("Connected to MIDI output port '{}' (attempt {}/{})", name, attempt,
                                     kMaxConnectAttempts);
                } else {
                    midi_log()->info("Connected to MIDI input port '{}' on attempt {}/{}", name, attempt,
                                     kMaxConnectAttempts);
                }
                return Open{std::move(*client), std::move(*connection), name};
            }
            constexpr const char* kInUse = "Port is present but open failed — likely in use by another "
                                           "application or a lagging close of a previous handle.";
            if (output) {
                midi_log()->error("Failed to connect to MIDI output port '{}' (attempt {}/{}): {}. {}", name,
                                  attempt, kMaxConnectAttempts, connection.error(), kInUse);
            } else {
                midi_log()->error(
                    "Failed to connect to MIDI input port '{}' (attempt {}/{}): {}. {} Available "
                    "ports: {}",
                    name, attempt, kMaxConnectAttempts, connection.error(), kInUse, quoted_list(names));
            }
        }
        // Closes the client before the pause; otherwise it would stay open through the sleep,
        // until the loop body ends.
        client->reset();
        timing_->sleep_for(kRetryStep * attempt);
    }
    midi_log()->error("Giving up on MIDI {} port '{}' after {} attempts", texts.kind, name,
                      kMaxConnectAttempts);
    return {};
}

void run_midi_thread(MidiEngine& engine, MidiCommandQueue& commands, MidiOutQueue& output)
{
    for (;;) {
        // Drained before the tick and the wait, so a new device applies to this very pass.
        while (auto command = commands.try_receive()) {
            engine.handle(*command);
        }
        engine.tick_if_due();
        // An absolute instant on the monotonic clock: the condition variable waits on CLOCK_MONOTONIC
        // until it, however late this pass started.
        if (auto message = output.receive_until(engine.wait_deadline())) {
            // One message per pass: a long queue cannot hold back a due tick by more than the
            // message in hand.
            engine.handle(*message);
        } else if (output.is_closed_and_empty()) {
            // A wait also ends without a message at the deadline or on a wake, so only a closed
            // and drained queue ends the loop.
            break;
        }
    }
    engine.close_all();
}

} // namespace qm::midi
