// The settings window's handlers on recording stand-ins: the opener's fill and lists, Apply's order
// and pushes, the close that only saves, the device pick.
#include "controller/settings_handlers.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace qm::controller {
namespace {

using windows::RecordingSettingsView;

// Answers device lookups from tables the test fills beforehand. The two audio lookups leave a note
// in the log; the MIDI port lists leave none, so order checks cover audio calls only.
class FakeDevices final : public SettingsDevices
{
  public:
    std::map<std::string, devices::DeviceCaps> known;
    std::vector<std::string> labels;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    // Not owned. Null means no notes are kept; the fixture points it at its own lookups vector,
    // which is declared before the devices and so outlives them.
    std::vector<std::string>* log = nullptr;

    std::vector<std::string> audio_devices() override
    {
        note("audio_devices");
        return labels;
    }
    std::shared_ptr<const devices::DeviceCaps> audio_device(const std::string& label) override
    {
        note("audio_device " + label);
        const auto it = known.find(label);
        // An unlisted label gives null, which stands for an unknown device. A listed one gives a
        // fresh copy, so a later change to known does not reach caps already handed out.
        return it == known.end() ? nullptr : std::make_shared<devices::DeviceCaps>(it->second);
    }
    // The optional is engaged even when the list is empty, so a test without ports shows "no
    // ports" and never nullopt.
    std::optional<std::vector<std::string>> midi_input_ports() override { return inputs; }
    std::optional<std::vector<std::string>> midi_output_ports() override { return outputs; }

  private:
    void note(const std::string& what)
    {
        if (log != nullptr) {
            log->push_back(what);
        }
    }
};

// Writes one line per setter call into a vector it only refers to. The fixture's looks share that
// vector, so it shows the order of calls across looks as well as within one.
class RecordingLook final : public WaveformLook
{
  public:
    explicit RecordingLook(std::vector<std::string>& log) : log_(log) {}
    void set_shader_index(std::int32_t index) override { log_.push_back("shader " + std::to_string(index)); }
    // Only the first component is kept. std::to_string prints six decimals, so 0.5f reads "hsv
    // 0.500000".
    void set_hsv(float h, float, float) override { log_.push_back("hsv " + std::to_string(h)); }
    void set_glow(bool on) override { log_.push_back(on ? "glow on" : "glow off"); }

  private:
    std::vector<std::string>& log_;
};

// The live deck as the processing thread publishes it.
void set_live_deck(feed::LiveDeckState& live, std::uint8_t deck)
{
    // Starts from the published snapshot so that only the deck changes and the other fields keep
    // their values.
    feed::LiveSnapshot snapshot = live.live();
    snapshot.live_deck = deck;
    live.publish_live(snapshot);
}

// Wires a handler context to recorders held as members. The callbacks capture this and run at the
// time of the handler call, so a test can change a member or replace a callback between two calls.
class SettingsHandlersTest : public ::testing::Test
{
  protected:
    SettingsHandlersTest()
    {
        live_settings.ip = "127.0.0.1";
        devices->log = &lookups;
        // Asked at each call, so setting window_gone in mid-test makes the next handler see a null
        // view.
        c.window = [this]() -> windows::SettingsView* { return window_gone ? nullptr : &view; };
        // Takes no real lock. It counts the access and notes "lock" in the same vector as the
        // audio lookups, so their relative order can be checked.
        c.with_settings = [this](const std::function<void(Settings&)>& f) {
            ++lock_count;
            lookups.push_back("lock");
            f(live_settings);
        };
        c.settings_path = dir.path() / "settings.json";
        c.restart = [this](const Settings& s) {
            // What is on disk when the services restart.
            const auto saved = deserialize_settings(test::read_text(dir.path() / "settings.json"));
            events.push_back("restart port " + std::to_string(s.port) + " saved " +
                             (saved ? std::to_string(saved->port) : std::string("none")));
        };
        // Flags add a word only when set: six decks, on top, with cues and no two-deck mode give
        // "layout 6 top cues".
        c.push_layout = [this](const DeckLayoutValues& v) {
            events.push_back("layout " + std::to_string(v.deck_count) + (v.two_decks_mode ? " two" : "") +
                             (v.float_on_top ? " top" : "") + (v.waveform_cues ? " cues" : ""));
        };
        for (int i = 0; i < 8; ++i) {
            c.waveform_looks.push_back(std::make_shared<RecordingLook>(looks));
        }
        c.live = live;
        c.mediator = mediator;
        // Three cases for the address list: a named interface, one that must be left out, and one
        // without a name, whose label is the bare address.
        c.interfaces = std::make_shared<io::FixedInterfaces>(std::vector<io::NetInterface>{
            {"eth0", boost::asio::ip::make_address_v4("192.168.1.20"), std::nullopt, true, true},
            {"lo", boost::asio::ip::make_address_v4("127.0.0.1"), std::nullopt, false, true}, // no broadcast
            {"", boost::asio::ip::make_address_v4("10.9.0.2"), std::nullopt, true, true},
        });
        c.devices = devices;
        c.room_code = [] { return std::string("q2wx5k3m"); };
    }

    // The filled form with one edit, as the pages would leave it.
    void open_and_edit(const std::function<void(SettingsForm&)>& edit)
    {
        // The opening comes first because it fills the form. The edit then goes through set_form,
        // which marks it pending, instead of writing form_record directly.
        show_settings_window(c);
        SettingsForm form = view.form();
        edit(form);
        view.set_form(form);
    }

    // Declared first and therefore destroyed last, after the context that holds a path inside it.
    test::TempDir dir{"qm-settings-handlers"};
    Settings live_settings = default_settings();
    RecordingSettingsView view;
    bool window_gone = false;
    int lock_count = 0;
    std::vector<std::string> events;
    std::vector<std::string> looks;
    std::vector<std::string> lookups;
    std::shared_ptr<FakeDevices> devices = std::make_shared<FakeDevices>();
    std::shared_ptr<feed::LiveDeckState> live = std::make_shared<feed::LiveDeckState>();
    std::shared_ptr<testing::RecordingMediatorSender> mediator =
        std::make_shared<testing::RecordingMediatorSender>();
    // Declared last and therefore destroyed first, while the vectors and the view its callbacks
    // refer to still exist.
    SettingsHandlerContext c;
};

TEST_F(SettingsHandlersTest, OpenerFillsListsThenFormThenShows)
{
    devices->labels = {"default", "hw:Loop (Alsa)"};
    devices->inputs = {"Pads:0"};
    devices->outputs = {"Synth:0"};
    // Neither the device nor the buffer size below is among the offered choices, so the form has
    // to carry them as text without a row.
    live_settings.audio_settings.device_name = "hw:Gone (Alsa)";
    live_settings.audio_settings.buffer_size = 4096;
    live_settings.ip = "10.9.0.2";

    show_settings_window(c);

    EXPECT_EQ(view.interface_addresses, (std::vector<std::string>{"192.168.1.20", "10.9.0.2"}));
    EXPECT_EQ(view.interface_labels, (std::vector<std::string>{"192.168.1.20 (eth0)", "10.9.0.2"}));
    EXPECT_EQ(view.audio_devices, devices->labels);
    // An unknown device: no rates, the default sizes, two channels.
    EXPECT_TRUE(view.sample_rates.empty());
    EXPECT_EQ(view.buffer_sizes, (std::vector<std::string>{"128", "256", "512", "1024", "2048"}));
    EXPECT_EQ(view.audio_channel_count, 2);
    EXPECT_EQ(view.midi_devices, devices->inputs);
    EXPECT_EQ(view.midi_output_devices, devices->outputs);
    EXPECT_EQ(view.room_code, "q2wx5k3m");
    // The stored text survives although no row offers it; -1 marks "no row" rather than falling
    // back to the first size.
    EXPECT_EQ(view.form_record.buffer_size, "4096");
    EXPECT_EQ(view.form_record.buffer_size_index, -1);
    EXPECT_EQ(view.form_record.ip, "10.9.0.2");
    EXPECT_EQ(view.form_record.ip_index, 1);
    EXPECT_EQ(view.form_record.device_name_index, -1);
    EXPECT_TRUE(view.visible);
    // The fill alone leaves nothing pending; the first edit is pending.
    EXPECT_TRUE(view.loaded);
    EXPECT_FALSE(view.pending);
    // The order matters: with the loaded flag down, filling the form does not count as an edit,
    // and the window shows only once it is filled.
    const std::vector<std::string> tail(view.writes.end() - 3, view.writes.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"form_loaded=false", "form", "show"}));
    // The lookups ran after the settings copy, not under the lock.
    EXPECT_EQ(lookups.front(), "lock");
    EXPECT_EQ(lock_count, 1);

    SettingsForm edited = view.form();
    edited.port = "4000";
    view.set_form(edited);
    EXPECT_TRUE(view.pending);
}

TEST_F(SettingsHandlersTest, OpenerOnAKnownDeviceAndAShownWindow)
{
    devices->labels = {"default"};
    // Rates, buffer sizes and channels, in that order. The default settings hold 44100 and 512,
    // hence rows 0 and 1 in the checks below.
    devices->known["default"] = devices::DeviceCaps{{44100, 48000}, {256, 512}, 8};
    show_settings_window(c);
    EXPECT_EQ(view.sample_rates, (std::vector<std::string>{"44100", "48000"}));
    EXPECT_EQ(view.buffer_sizes, (std::vector<std::string>{"256", "512"}));
    EXPECT_EQ(view.audio_channel_count, 8);
    EXPECT_EQ(view.form_record.sample_rate_index, 0);
    EXPECT_EQ(view.form_record.buffer_size_index, 1);

    // Shown already: raised, and the edits stay.
    SettingsForm edited = view.form();
    edited.port = "4000";
    view.set_form(edited);
    const std::size_t writes = view.writes.size();
    show_settings_window(c);
    EXPECT_EQ(view.raised, 1);
    // One more write is the raise alone. A refill would add further writes and replace the edited
    // port.
    EXPECT_EQ(view.writes.size(), writes + 1);
    EXPECT_EQ(view.form_record.port, "4000");
}

TEST_F(SettingsHandlersTest, OpenerLogsAWindowThatDoesNotShow)
{
    test::LogCapture log({spdlog::default_logger()});
    view.show_fails = true;
    show_settings_window(c);
    // A captured line is the level, a space and the message, which is why "error" precedes
    // "Error".
    EXPECT_EQ(log.count("error Error showing settings window: no display"), 1u);
}

TEST_F(SettingsHandlersTest, OpeningAndClosingChangesNoStoredValue)
{
    // An address on no interface (loopback), a device not listed, a buffer size not offered.
    live_settings.ip = "127.0.0.1";
    live_settings.audio_settings.device_name = "hw:Gone (Alsa)";
    live_settings.audio_settings.buffer_size = 4096;
    live_settings.stacked_layout = true;
    const Settings before = live_settings;
    show_settings_window(c);
    // Closing collects the form back into the settings, so values without a row must return
    // through their text. Taking them from the row index would lose all three.
    save_settings_on_close(c);
    EXPECT_EQ(live_settings, before);
    EXPECT_TRUE(events.empty());
}

TEST_F(SettingsHandlersTest, ApplySavesThenRestartsThenPushes)
{
    live_settings.stacked_layout = true;
    // The restart callback here leaves the live configuration alone, and deck 3 must not cause a
    // mediator message, as checked further down.
    set_live_deck(*live, 3);
    open_and_edit([](SettingsForm& f) {
        f.port = "4000";
        f.encryption_key = "0123456789abcdef";
        f.mcp_mode = 2;
        f.deck_count = 6;
        f.float_on_top = true;
        f.waveform_shader = 3;
        f.hsv = Hsv{0.5f, 1.0f, 1.0f};
        f.glow = true;
    });

    on_apply_settings(c);

    EXPECT_EQ(live_settings.port, 4000);
    EXPECT_TRUE(live_settings.stacked_layout);
    // The chat ciphers and the MCP mode are the restart's (tests/web, tests/mcp).
    EXPECT_EQ(events, (std::vector<std::string>{"restart port 4000 saved 4000", "layout 6 top cues"}));
    // Eight looks with three calls each: shader, colour, glow.
    ASSERT_EQ(looks.size(), 24u);
    EXPECT_EQ((std::vector<std::string>(looks.begin(), looks.begin() + 3)),
              (std::vector<std::string>{"shader 3", "hsv 0.500000", "glow on"}));
    // Apply must raise the reload flag of each deck, not just of the live one.
    for (const auto& flag : c.reloads->decks) {
        EXPECT_TRUE(flag.load());
    }
    EXPECT_TRUE(mediator->posted().empty());
    // Apply neither hides the window nor touches the pending flag.
    EXPECT_TRUE(view.visible);
    EXPECT_TRUE(view.pending);

    // settings.json: the record's text, private to the user, and the layout kept.
    const auto path = dir.path() / "settings.json";
    const auto saved = deserialize_settings(test::read_text(path));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, live_settings);
    EXPECT_EQ(test::read_text(path), serialize_settings(live_settings));
    struct stat st = {};
    // The mask drops the file type bits and leaves the permissions, here read and write for the
    // owner only.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsHandlersTest, AfterApplyTheFormShowsWhatWasStored)
{
    devices->labels = {"default", "hw:Loop (Alsa)"};
    live_settings.ip = "192.168.1.20";
    open_and_edit([](SettingsForm& f) {
        f.osc_receiver_port = "70000";    // out of range: the fallback 8000
        f.port = "36 50";                 // not a number: the fallback 3650
        f.artnet_control_channel = "600"; // past the bound: 512
        f.ndi_window_seconds = "-2";      // not above 0: 4
        f.sample_rate = "fast";           // not a number: 44100, a row the list may not hold
        f.osc_sender_ip = "10.0.0.9";
        // Text and row are set together, as a real pick would do; "hw:Loop (Alsa)" is the second
        // label, so row 1.
        f.device_name = "hw:Loop (Alsa)";
        f.device_name_index = 1;
    });
    ASSERT_EQ(view.form_record.ip_index, 0);

    on_apply_settings(c);

    EXPECT_EQ(live_settings.osc_receiver_port, 8000);
    const SettingsForm& shown = view.form_record;
    EXPECT_EQ(shown.osc_receiver_port, "8000");
    EXPECT_EQ(shown.port, "3650");
    EXPECT_EQ(shown.artnet_control_channel, "512");
    EXPECT_EQ(shown.ndi_window_seconds, "4");
    EXPECT_EQ(shown.sample_rate, "44100");
    // The fake knows no caps for either device, so the rate list is empty and the fallback text
    // finds no row.
    EXPECT_EQ(shown.sample_rate_index, -1);
    EXPECT_EQ(shown.osc_sender_ip, "10.0.0.9");
    // A selector whose text was stored as it stood keeps its row.
    EXPECT_EQ(shown.ip, "192.168.1.20");
    EXPECT_EQ(shown.ip_index, 0);
    EXPECT_EQ(shown.device_name_index, 1);
    // The shown form is the stored record again: a second Apply stores the same.
    EXPECT_EQ(collect_settings_from_ui(shown).osc_receiver_port, 8000);
    const Settings first = live_settings;
    on_apply_settings(c);
    EXPECT_EQ(live_settings, first);
    EXPECT_EQ(view.form_record, shown);
}

TEST_F(SettingsHandlersTest, ApplyClearsALiveDeckPastTheDeckCount)
{
    struct Case
    {
        int live_deck;
        int deck_count; // as the restart leaves it in the live state
        bool posts;
    };
    // Decks count from 1 here, so deck 4 of 4 is still valid and 5 of 4 is not. Deck 0 is never
    // past the count.
    for (const Case k : {Case{5, 4, true}, Case{4, 4, false}, Case{6, 6, false}, Case{0, 4, false}}) {
        SCOPED_TRACE(k.live_deck);
        set_live_deck(*live, static_cast<std::uint8_t>(k.live_deck));
        // The count is published only when the restart runs, so Apply has to compare afterwards.
        // In the 6 of 6 case the count is still 4 from the case before; comparing too early would
        // post a message. k is captured by value because the callback outlives the loop pass.
        c.restart = [this, k](const Settings&) {
            feed::LiveConfiguration configuration = live->configuration();
            configuration.deck_count = static_cast<std::uint8_t>(k.deck_count);
            live->publish_configuration(configuration);
        };
        // The mediator keeps its messages across the cases, so each case looks at the difference.
        const std::size_t before = mediator->posted().size();
        on_apply_settings(c);
        const auto posted = mediator->posted();
        ASSERT_EQ(posted.size() - before, k.posts ? 1u : 0u);
        if (k.posts) {
            EXPECT_EQ(posted.back(), MediatorMessage(mediator_message::Numeric{0, 0, 0.0}));
        }
    }
}

TEST_F(SettingsHandlersTest, ApplyWithNoKeyAnUnknownMcpModeAndNoColour)
{
    open_and_edit([](SettingsForm& f) {
        f.encryption_key = "";
        f.mcp_mode = 9;
    });
    // The restart gets the record as stored: the MCP step runs mode 9 as Disabled and the web viewer's
    // step builds no cipher from an empty key (tests/mcp, tests/web).
    std::vector<Settings> restarted;
    // Replaces the fixture's callback to keep whole records, since the event text holds only
    // ports.
    c.restart = [&restarted](const Settings& s) { restarted.push_back(s); };
    on_apply_settings(c);
    EXPECT_EQ(live_settings.mcp_mode, 9); // stored as chosen, run as Disabled
    // An empty key field is stored as no key at all, not as an empty string.
    EXPECT_EQ(live_settings.encryption_key, std::nullopt);
    ASSERT_EQ(restarted.size(), 1u);
    EXPECT_EQ(restarted[0].mcp_mode, 9);
    EXPECT_EQ(restarted[0].encryption_key, std::nullopt);

    // With the window gone Apply runs on the settings as they are; no colour stored: the managers
    // keep theirs but still get the style and the glow.
    events.clear();
    looks.clear();
    window_gone = true;
    live_settings.hsv.reset();
    live_settings.encryption_key = "";
    on_apply_settings(c);
    ASSERT_EQ(restarted.size(), 2u);
    // No form is collected without a window, so the empty string reaches the restart as it was
    // set, unlike the nullopt above.
    EXPECT_EQ(restarted[1].encryption_key, std::optional<std::string>(""));
    // Eight looks with two calls each; the colour call is left out.
    EXPECT_EQ(looks.size(), 16u);
    EXPECT_EQ(
        std::count_if(looks.begin(), looks.end(), [](const std::string& l) { return l.starts_with("hsv"); }),
        0);
}

TEST_F(SettingsHandlersTest, AReadOnlySettingsFileIsLoggedAndTheServicesStillRestart)
{
    const auto path = dir.path() / "settings.json";
    // Puts a valid file with the default port 3650 in place first, so the restart event can tell
    // the old content from the new.
    ASSERT_TRUE(save_settings(live_settings, path));
    ::chmod(path.c_str(), 0400); // refused by the saver also for a privileged user
    test::LogCapture log({spdlog::default_logger()});
    open_and_edit([](SettingsForm& f) { f.port = "4100"; });
    on_apply_settings(c);
    EXPECT_EQ(live_settings.port, 4100);
    ASSERT_FALSE(events.empty());
    // Memory already has 4100 while the disk keeps 3650: the failed save neither undoes the edit
    // nor stops the restart.
    EXPECT_EQ(events.front(), "restart port 4100 saved 3650");
    const auto lines = log.lines();
    // Compares the start of the line only, because the reason after the colon comes from the
    // system. Exactly one such line is expected.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                                return l.starts_with("error Failed to save settings to " + path.string() +
                                                     ": ");
                            }),
              1);
    ::chmod(path.c_str(), 0600);
}

TEST_F(SettingsHandlersTest, CloseSavesRestartsNothingAndHides)
{
    open_and_edit([](SettingsForm& f) { f.osc_receiver_port = "9100"; });
    save_settings_on_close(c);
    EXPECT_EQ(live_settings.osc_receiver_port, 9100);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(looks.empty());
    EXPECT_FALSE(view.visible);
    EXPECT_TRUE(view.pending); // the reopened window still shows Apply pending
    const auto saved = deserialize_settings(test::read_text(dir.path() / "settings.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->osc_receiver_port, 9100);

    // The next opening shows the kept edit.
    show_settings_window(c);
    // The window was hidden, so this is a full opening that refills the form from the settings the
    // close had stored.
    EXPECT_EQ(view.form_record.osc_receiver_port, "9100");
}

TEST_F(SettingsHandlersTest, RegenerateShowsTheNewCodeAndChangesNothingElse)
{
    show_settings_window(c);
    // Drops the writes of the opening, so the list below holds only what the handler did.
    view.writes.clear();
    int regenerated = 0;
    c.regenerate_room_code = [&] {
        ++regenerated;
        return std::string("87654321");
    };
    on_regenerate_room_code(c);
    EXPECT_EQ(regenerated, 1);
    EXPECT_EQ(view.room_code, "87654321");
    EXPECT_EQ(view.writes, std::vector<std::string>{"room_code"});
    EXPECT_TRUE(events.empty()); // nothing saved or restarted

    // Unbound, or with the window gone: nothing happens.
    c.regenerate_room_code = nullptr;
    // An empty std::function would throw when called, so the handler has to test it first.
    on_regenerate_room_code(c);
    c.regenerate_room_code = [&] {
        ++regenerated;
        return std::string("11111111");
    };
    window_gone = true;
    on_regenerate_room_code(c);
    // One from the first call and one from the call without a window; the unbound call adds
    // nothing.
    EXPECT_EQ(regenerated, 2); // the code is still made: the file and the cell have it
    EXPECT_EQ(view.room_code, "87654321");
}

TEST_F(SettingsHandlersTest, DevicePickReplacesRatesAndChannelsOfAKnownDeviceOnly)
{
    devices->known["hw:Loop (Alsa)"] = devices::DeviceCaps{{48000, 96000}, {}, 6};
    show_settings_window(c); // default device unknown: no rates
    // A pick with no caps leaves the lists as the opening set them: no rates and two channels.
    on_audio_device_selected(c, "hw:Nothing (Alsa)");
    EXPECT_TRUE(view.sample_rates.empty());
    EXPECT_EQ(view.audio_channel_count, 2);

    SettingsForm form = view.form();
    // The text is set while no list offers it. The pick brings in the rates, and the row must then
    // be found again: "96000" is the second, so row 1.
    form.sample_rate = "96000";
    view.set_form(form);
    on_audio_device_selected(c, "hw:Loop (Alsa)");
    EXPECT_EQ(view.sample_rates, (std::vector<std::string>{"48000", "96000"}));
    EXPECT_EQ(view.audio_channel_count, 6);
    EXPECT_EQ(view.form_record.sample_rate_index, 1);
}

TEST_F(SettingsHandlersTest, AnUnparsableSettingsFileIsKeptInBackups)
{
    const auto path = dir.path() / "settings.json";
    // Written before the window opens, so the save on close meets a file it cannot parse.
    test::write_text(path, "{ not json");
    open_and_edit([](SettingsForm& f) { f.port = "4200"; });
    save_settings_on_close(c);
    EXPECT_TRUE(deserialize_settings(test::read_text(path)));
    ASSERT_TRUE(std::filesystem::is_directory(dir.path() / "backups"));
    const auto first = std::filesystem::directory_iterator(dir.path() / "backups");
    ASSERT_NE(first, std::filesystem::directory_iterator());
    // The backup must hold the old bytes as they were, while settings.json itself parses again.
    EXPECT_EQ(test::read_text(first->path()), "{ not json");
}

} // namespace
} // namespace qm::controller
