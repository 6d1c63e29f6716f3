// MIDI learn handlers raised through the settings window's backend and the MIDI mapping window's root
// signals (offscreen): the learn target of each button, stop from either window, and stop on the mapping
// window's close.
#include "controller/program_handlers.hpp"

#include "support/ui_engine_suite.hpp"
#include "windows/midi_mapping/midi_mapping_window.hpp"
#include "windows/settings/settings_window.hpp"

#include <QCoreApplication>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qm::controller {
namespace {

using mediator_message::Numeric;
using mediator_message::String;

// Records the learn commands; nothing else is used here.
class RecordingLearnMidi final : public midi::MidiDevices
{
  public:
    void start(midi::MidiInput) override {}
    void set_output_device(const std::string&) override {}
    void set_input_device(const std::string&) override {}
    void close_devices() override {}
    void set_clock_enabled(bool) override {}
    void set_timecode_enabled(bool) override {}
    void start_learning(MediatorMessage action) override { sent.emplace_back(std::move(action)); }
    void stop_learning() override { sent.emplace_back(std::nullopt); }
    void stop() override {}
    std::shared_ptr<midi::MidiOutSink> output_sink() override { return nullptr; }

    // A learn target for each start, none for each stop.
    std::vector<std::optional<MediatorMessage>> sent;
};

class MidiLearnHandlersTest : public qm::test::UiEngineSuite
{
  protected:
    void SetUp() override
    {
        // The settings and MIDI mapping windows as their modules make them, from the program context's
        // MIDI devices.
        ProgramContext program;
        program.provide<midi::MidiDevices>(midi_);
        windows::WindowsDeps deps;
        deps.modules = {windows::make_settings_window_module(program),
                        windows::make_midi_mapping_window_module(program)};
        deps.handlers = std::make_shared<ControllerWindowHandlers>(std::make_shared<DeckHandlerContext>());
        auto created = windows::create_windows(engine(), std::move(deps));
        ASSERT_TRUE(created) << created.error();
        windows_ = std::move(created.value());
        windows::ProgramWindow* settings = set().find("settings");
        ASSERT_NE(settings, nullptr);
        settings_ = settings->findChild<windows::SettingsWindowBackend*>();
        ASSERT_NE(settings_, nullptr);
    }
    void TearDown() override { windows_.reset(); }

  public:
    windows::WindowSet& set() { return windows_->set(); }
    windows::ProgramWindow& mapping_window() { return *set().find("midi mapping"); }
    void mapping_learn(int kind, int value)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(mapping_window().window(), "start_mapping_learn",
                                              Q_ARG(int, kind), Q_ARG(int, value)));
    }
    void mapping_stop()
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(mapping_window().window(), "stop_midi_learn"));
    }
    windows::SettingsWindowBackend& settings() { return *settings_; }
    void close_mapping_window()
    {
        mapping_window().show();
        mapping_window().window()->close();
        QCoreApplication::processEvents();
    }

  protected:
    std::shared_ptr<RecordingLearnMidi> midi_ = std::make_shared<RecordingLearnMidi>();
    std::unique_ptr<windows::Windows> windows_;
    windows::SettingsWindowBackend* settings_ = nullptr; // the settings window's own
};

TEST_F(MidiLearnHandlersTest, EachButtonLearnsItsTargetAndOtherKindsNothing)
{
    struct Case
    {
        const char* what;
        std::function<void(MidiLearnHandlersTest&)> raise;
        std::optional<MediatorMessage> sent; // none: nothing is sent
    };
    const auto mapping_button = [](int kind, int value) {
        return [kind, value](MidiLearnHandlersTest& t) { t.mapping_learn(kind, value); };
    };
    const Case cases[] = {
        {"Clear Live Deck", mapping_button(1, 0), Numeric{0, 0, 0.0}},
        {"deck 2 Select", mapping_button(1, 2), Numeric{0, 0, 2.0}},
        {"deck 3 Record Cue", mapping_button(2, 3), String{2, 3, ""}},
        {"deck 6 Add to Setlist", mapping_button(3, 6), String{3, 6, ""}},
        {"Timecode B Off", mapping_button(4, 0), Numeric{4, 0, 0.0}},
        {"Timecode B deck 5", mapping_button(4, 5), Numeric{4, 0, 5.0}},
        {"kind 0", mapping_button(0, 1), std::nullopt},
        {"kind 5", mapping_button(5, 1), std::nullopt},
        {"settings learn deck 4", [](MidiLearnHandlersTest& t) { t.settings().start_midi_learn(4); },
         Numeric{0, 0, 4.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        midi_->sent.clear();
        c.raise(*this);
        if (c.sent) {
            EXPECT_EQ(midi_->sent, std::vector<std::optional<MediatorMessage>>{c.sent});
        } else {
            EXPECT_TRUE(midi_->sent.empty());
        }
    }
}

TEST_F(MidiLearnHandlersTest, EitherWindowStopsAndTheMappingWindowStopsItsOwnLearnOnClose)
{
    const std::vector<std::optional<MediatorMessage>> stop{std::nullopt};
    // Stop with nothing pending still goes to the MIDI thread, from either window.
    settings().stop_midi_learn();
    EXPECT_EQ(midi_->sent, stop);
    midi_->sent.clear();
    mapping_stop();
    EXPECT_EQ(midi_->sent, stop);

    // Closing the mapping window stops a learn it started and did not stop, once.
    midi_->sent.clear();
    close_mapping_window();
    EXPECT_TRUE(midi_->sent.empty());
    mapping_learn(2, 1);
    midi_->sent.clear();
    close_mapping_window();
    EXPECT_EQ(midi_->sent, stop);
    midi_->sent.clear();
    close_mapping_window();
    EXPECT_TRUE(midi_->sent.empty());

    // A learn the window stopped itself is not stopped again on close.
    mapping_learn(4, 2);
    mapping_stop();
    midi_->sent.clear();
    close_mapping_window();
    EXPECT_TRUE(midi_->sent.empty());
}

} // namespace
} // namespace qm::controller
