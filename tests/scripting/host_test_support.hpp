// A Lua state with the host functions installed over recording senders, a live deck state and a MIDI
// output that is open or closed as the test says.
#pragma once

#include "scripting/host_functions.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "scripting/lua_test_support.hpp"

#include <mutex>
#include <vector>

namespace qm::test {

// Thread-safe: yes.
class RecordingMidiOut final : public midi::MidiOutPort
{
  public:
    // Independent of `room`: a port can be connected and still refuse a batch, which is how the
    // full queue is played.
    bool output_connected() const override { return connected.load(); }
    // Takes the whole batch or none of it, so a note-on is never recorded without the note-off
    // sent with it. The messages are copied because the span only borrows them.
    bool try_send_all(std::span<const MidiOutMessage> messages) override
    {
        std::lock_guard lock(mutex_);
        if (!room) {
            return false;
        }
        sent_.insert(sent_.end(), messages.begin(), messages.end());
        return true;
    }
    // Returns a copy made under the lock, so a test can compare it while other threads go on
    // sending.
    std::vector<MidiOutMessage> sent() const
    {
        std::lock_guard lock(mutex_);
        return sent_;
    }

    std::atomic<bool> connected{true};
    std::atomic<bool> room{true};

  private:
    mutable std::mutex mutex_;
    std::vector<MidiOutMessage> sent_;
};

struct HostRig
{
    explicit HostRig(bool with_midi = true)
    {
        auto created = scripting::LuaState::create({frozen_clock(), scripting::kLuaMemoryLimit});
        lua = std::move(created).value();
        auto context = std::make_shared<scripting::HostContext>();
        context->net = net;
        context->mediator = mediator;
        context->live = live;
        // A null port is the "absent" case. `midi` itself stays valid, so tests can still ask it
        // what was sent.
        context->midi = with_midi ? midi : nullptr;
        context->in_deck_selected = in_deck_selected;
        // Held until the constructor ends, so the whole installation happens under the state's
        // lock.
        const auto held = lua->lock();
        scripting::install_host_functions(*lua, context);
    }

    std::string run(const std::string& source) { return run_lua(*lua, source); }

    std::shared_ptr<testing::RecordingNetSender> net = std::make_shared<testing::RecordingNetSender>();
    std::shared_ptr<testing::RecordingMediatorSender> mediator =
        std::make_shared<testing::RecordingMediatorSender>();
    std::shared_ptr<feed::LiveDeckState> live = std::make_shared<feed::LiveDeckState>();
    std::shared_ptr<RecordingMidiOut> midi = std::make_shared<RecordingMidiOut>();
    // Shared with the context: a test's store takes effect on calls made after the host functions
    // were installed.
    std::shared_ptr<std::atomic<bool>> in_deck_selected = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<scripting::LuaState> lua;
};

} // namespace qm::test
