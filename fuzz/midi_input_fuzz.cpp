// The bytes a MIDI device sends, one message at a time, as the input thread takes them: read into a
// control, then learned (while a learn target waits) or mapped to the mediator. A message that names no
// control posts nothing and leaves a waiting target alone.
// Input: one byte whose low bit starts with a learn target waiting, then length-prefixed messages
// (fuzz_input.hpp).
#include "fuzz/fuzz_input.hpp"
#include "midi/midi_input.hpp"
#include "midi/midi_mapping_file.hpp"
#include "midi/midi_thread.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>

using qm::fuzz::check;

namespace {

class CountingSender final : public qm::MediatorSender
{
  public:
    std::optional<qm::MediatorMessage> post(qm::MediatorMessage) override
    {
        ++posts;
        return std::nullopt;
    }
    std::size_t posts = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::fuzz::drop_default_log();
    qm::fuzz::drop_standard_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    namespace mi = qm::midi::midi_input;
    auto mapping = std::make_shared<qm::midi::MidiMapping>(qm::midi::MidiMap{
        {mi::Note{0, 60}, qm::mediator_message::Numeric{qm::kMediatorKeyRecordCue, 1, 1.0}},
        {mi::Cc{1, 7}, qm::mediator_message::Numeric{qm::kMediatorKeyLiveDeck, 0, 2.0}},
        {mi::Program{2, 3}, qm::mediator_message::String{qm::kMediatorKeyAddToSetlist, 1, "next"}},
    });
    auto sender = std::make_shared<CountingSender>();
    qm::midi::MidiInput input{mapping, sender, std::nullopt};
    qm::midi::PendingLearn pending;
    if ((data[0] & 1) != 0) {
        pending.target = qm::mediator_message::Numeric{qm::kMediatorKeyLive, 0, 1.0};
    }

    qm::fuzz::for_each_datagram(std::span(data + 1, size - 1), [&](std::span<const std::uint8_t> message) {
        const auto event = qm::midi::read_midi_input_event(message);
        const std::size_t posts = sender->posts;
        bool waiting = false;
        {
            std::shared_lock lock(pending.mutex);
            waiting = pending.target.has_value();
        }
        qm::midi::handle_midi_input_message(message, pending, input);
        if (!event) {
            check(sender->posts == posts);
            std::shared_lock lock(pending.mutex);
            check(pending.target.has_value() == waiting);
        } else if (waiting) {
            // A learned message is bound, not posted.
            check(sender->posts == posts);
            check(mapping->find(*event).has_value());
        }
    });
    return 0;
}
