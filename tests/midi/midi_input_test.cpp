// MIDI input: which messages name a control, learning and mapping through the real MIDI thread on a
// scripted port, the learned binding on disk, and a mapped control reaching the live deck handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "controller/mediator_handlers.hpp"
#include "controller/program_handlers.hpp"
#include "feed/processing/testing/immediate_routing.hpp"
#include "mediator/mediator.hpp"
#include "messages/testing/recording_sender.hpp"
#include "midi/midi_input.hpp"
#include "midi/midi_manager.hpp"
#include "midi/testing/fake_midi_port_access.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"

namespace qm::midi {
namespace {

using mediator_message::Numeric;
using mediator_message::String;
using Bytes = std::vector<std::uint8_t>;

const std::string kPads = "Pads:Port 1 24:0";

bool input_connected(const testing::FakeMidiPortAccess& access)
{
    const auto journal = access.journal();
    return std::find(journal.begin(), journal.end(), "connect " + kPads) != journal.end();
}

bool learn_pending(const PendingLearn& pending)
{
    std::shared_lock lock(pending.mutex);
    return pending.target.has_value();
}

// A message that names no control neither learns nor triggers, and a learn stays pending through it.
TEST(MidiInput, OnlyNotesControlChangesAndProgramChangesNameAControl)
{
    struct Case
    {
        const char* what;
        Bytes message;
        std::optional<MidiInputEvents> event;
    };
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"note off", {0x81, 36, 64}, midi_input::Note{1, 36}},
        {"note off without velocity", {0x81, 36}, midi_input::Note{1, 36}},
        {"note on", {0x9F, 60, 1}, midi_input::Note{15, 60}},
        {"note on velocity 0", {0x90, 60, 0}, std::nullopt},
        {"note on without velocity", {0x90, 60}, std::nullopt},
        {"poly pressure", {0xA0, 60, 10}, std::nullopt},
        {"control change", {0xB3, 7, 0x40}, midi_input::Cc{3, 7}},
        {"control change without value", {0xB3, 7}, midi_input::Cc{3, 7}},
        {"program change", {0xC2, 5}, midi_input::Program{2, 5}},
        {"short program change", {0xC2}, std::nullopt},
        {"short note off", {0x80}, std::nullopt},
        {"channel pressure", {0xD0, 10}, std::nullopt},
        {"pitch bend", {0xE0, 0, 64}, std::nullopt},
        {"clock", {0xF8}, std::nullopt},
        {"active sensing", {0xFE}, std::nullopt},
        {"sysex", {0xF0, 0x7E, 0x7F, 0xF7}, std::nullopt},
        {"stray data bytes", {0x07, 0x40}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_midi_input_event(c.message), c.event);

        // Learn mode: a control is bound to the target, anything else leaves the target pending.
        PendingLearn pending;
        pending.target = Numeric{0, 0, 1.0};
        auto mediator = std::make_shared<qm::testing::RecordingMediatorSender>();
        MidiInput input{std::make_shared<MidiMapping>(), mediator, std::nullopt};
        ::testing::internal::CaptureStdout();
        handle_midi_input_message(c.message, pending, input);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(learn_pending(pending), !c.event.has_value());
        EXPECT_EQ(input.mapping->entries().size(), c.event ? 1U : 0U);
        EXPECT_EQ(printed.empty(), !c.event.has_value());
        EXPECT_TRUE(mediator->posted().empty());

        // Mapped: the same message triggers exactly when it names the bound control.
        handle_midi_input_message(c.message, pending, input);
        EXPECT_EQ(mediator->posted().size(), c.event ? 1U : 0U);
    }
}

// The MIDI thread on a scripted port with its input open, a recording mediator and a mapping file.
struct InputRig
{
    InputRig()
    {
        access->set_ports({testing::duplex_port(24, 0, "Pads", "Port 1")});
        manager->start({mapping, mediator, path});
        manager->set_input_device(kPads);
        connected = qm::test::eventually([&] { return input_connected(*access); });
    }
    ~InputRig() { manager->stop(); }

    void learn(MediatorMessage target)
    {
        manager->start_learning(std::move(target));
        ASSERT_TRUE(qm::test::eventually([&] { return learn_pending(*manager->pending_learn()); }));
    }
    // What delivering `message` printed.
    std::string deliver(Bytes message)
    {
        ::testing::internal::CaptureStdout();
        access->deliver_input(message);
        return ::testing::internal::GetCapturedStdout();
    }

    qm::test::TempDir dir{"qm-midi-input"};
    std::filesystem::path path = dir.path() / "midi_mapping.json";
    std::shared_ptr<testing::FakeMidiPortAccess> access = std::make_shared<testing::FakeMidiPortAccess>();
    std::shared_ptr<MidiManager> manager = std::make_shared<MidiManager>(access);
    std::shared_ptr<MidiMapping> mapping = std::make_shared<MidiMapping>();
    std::shared_ptr<qm::testing::RecordingMediatorSender> mediator =
        std::make_shared<qm::testing::RecordingMediatorSender>();
    bool connected = false;
};

TEST(MidiInput, LearningBindsTheNextControlWhichThenPostsItsAction)
{
    InputRig rig;
    ASSERT_TRUE(rig.connected);
    rig.learn(Numeric{0, 0, 2.0});
    EXPECT_EQ(rig.deliver({0xB3, 0x07, 0x40}),
              "Mapping MIDI message Cc { channel: 3, controller: 7 } to mediator event Numeric(0, 0, 2.0)\n");
    EXPECT_TRUE(rig.mediator->posted().empty());
    EXPECT_FALSE(learn_pending(*rig.manager->pending_learn()));
    // On disk at once, not only at shutdown.
    const auto saved = load_midi_mapping(rig.path);
    EXPECT_EQ(saved.state, MidiMappingFileState::kRead);
    EXPECT_EQ(saved.map, (MidiMap{{midi_input::Cc{3, 7}, Numeric{0, 0, 2.0}}}));
    EXPECT_FALSE(rig.mapping->changed());

    EXPECT_EQ(rig.deliver({0xB3, 0x07, 0x00}), "");
    EXPECT_EQ(rig.mediator->take(), (std::vector<MediatorMessage>{Numeric{0, 0, 2.0}}));

    // Learning a bound control again replaces its action; the old action keeps its other controls.
    rig.learn(Numeric{0, 0, 2.0});
    rig.deliver({0x90, 36, 100});
    rig.learn(String{2, 3, ""});
    EXPECT_EQ(rig.deliver({0xB3, 0x07, 0x7F}),
              "Mapping MIDI message Cc { channel: 3, controller: 7 } to mediator event String(2, 3, \"\")\n");
    const MidiMap expected{{midi_input::Note{0, 36}, Numeric{0, 0, 2.0}},
                           {midi_input::Cc{3, 7}, String{2, 3, ""}}};
    EXPECT_EQ(rig.mapping->entries(), expected);
    EXPECT_EQ(load_midi_mapping(rig.path).map, expected);
    rig.deliver({0x80, 36, 0});
    rig.deliver({0xB3, 0x07, 0x01});
    EXPECT_EQ(rig.mediator->take(), (std::vector<MediatorMessage>{Numeric{0, 0, 2.0}, String{2, 3, ""}}));

    // Stop clears the target: the next control only triggers what it is bound to.
    rig.learn(Numeric{4, 0, 1.0});
    rig.manager->stop_learning();
    ASSERT_TRUE(qm::test::eventually([&] { return !learn_pending(*rig.manager->pending_learn()); }));
    EXPECT_EQ(rig.deliver({0xB3, 0x07, 0x01}), "");
    EXPECT_EQ(rig.mediator->take(), (std::vector<MediatorMessage>{String{2, 3, ""}}));
    EXPECT_EQ(rig.mapping->entries(), expected);
}

// A learned binding saved on the input thread reads back as the same mapping.
TEST(MidiInput, ALearnedMappingSavedAndReadBackIsEqual)
{
    qm::test::TempDir dir{"qm-midi-input"};
    const auto path = dir.path() / "midi_mapping.json";
    auto mapping = std::make_shared<MidiMapping>();
    mapping->bind(midi_input::Program{15, 127}, Numeric{4, 0, 6.0});
    MidiInput input{mapping, nullptr, path};
    PendingLearn pending;
    const std::pair<MediatorMessage, Bytes> learns[] = {
        {String{3, 2, ""}, {0x9A, 48, 90}},
        {Numeric{0, 0, 0.0}, {0xB0, 1, 0}},
        {String{2, 6, "Drop \"B\""}, {0xC4, 9}},
    };
    ::testing::internal::CaptureStdout();
    for (const auto& [target, message] : learns) {
        pending.target = target;
        handle_midi_input_message(message, pending, input);
    }
    (void)::testing::internal::GetCapturedStdout();
    const auto back = load_midi_mapping(path);
    EXPECT_EQ(back.state, MidiMappingFileState::kRead);
    EXPECT_EQ(back.map, mapping->entries());
    EXPECT_EQ(back.map.size(), 4U);
}

// A mapped control on the port sets the live deck through the mediator and its live deck handler.
TEST(MidiInput, AMappedControlSetsTheLiveDeckThroughTheMediator)
{
    auto mediator = Mediator::create();
    ASSERT_TRUE(mediator->start());
    auto context = std::make_shared<controller::MediatorHandlerContext>();
    auto live = std::make_shared<feed::LiveDeckState>();
    context->live = live;
    feed::LiveConfiguration configuration = live->configuration();
    configuration.deck_count = 4;
    live->publish_configuration(configuration);
    context->routing = std::make_shared<feed::testing::ImmediateRouting>(live);
    controller::register_mediator_handlers(*mediator, context);

    auto access = std::make_shared<testing::FakeMidiPortAccess>();
    access->set_ports({testing::duplex_port(24, 0, "Pads", "Port 1")});
    auto mapping = std::make_shared<MidiMapping>(MidiMap{{midi_input::Note{9, 40}, Numeric{0, 0, 3.0}}});
    MidiManager manager(access);
    manager.start({mapping, mediator, std::nullopt});
    manager.set_input_device(kPads);
    ASSERT_TRUE(qm::test::eventually([&] { return input_connected(*access); }));

    const Bytes press{0x99, 40, 127};
    access->deliver_input(press);
    EXPECT_TRUE(qm::test::eventually([&] { return context->live->live().live_deck == 3; }));
    manager.stop();
    mediator->shutdown();
}

} // namespace
} // namespace qm::midi
