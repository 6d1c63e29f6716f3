// Deck panel, deck window and source routing handlers: address parsing, state.json saves, source
// deck swaps, mixer values, posts, zoom, pop-out, resize and the cue editor.
#include "controller/deck_handlers.hpp"

#include "controller/program_handlers.hpp"

#include "controller_fakes.hpp"
#include "feed/processing/brv_event_channel.hpp"
#include "feed/processing/brv_processor.hpp"
#include "feed/processing/routing_state.hpp"
#include "feed/processing/testing/immediate_routing.hpp"
#include "messages/testing/recording_sender.hpp"
#include "support/deck_columns.hpp"
#include "windows/main/main_window_module.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

namespace qm::controller {
namespace {

using test::FakeWindows;
using test::LogCapture;
using test::RecordingWaveforms;

TEST(ParseSourceAddress, AcceptsLocalAndDottedQuadsOnly)
{
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"Local", 0x7F000002},           {"1.2.3.4", 0x01020304},
        {"255.255.255.255", 0xFFFFFFFF}, {"0.0.0.0", 0},
        {"local", std::nullopt},         {"10.0.0", std::nullopt},
        {"10.0.0.256", std::nullopt},    {"", std::nullopt},
        {" 1.2.3.4", std::nullopt},      {"01.2.3.4", std::nullopt},
        {"1.2.3.4.5", std::nullopt},     {"1..3.4", std::nullopt},
        {"1.2.3.-4", std::nullopt},      {"1.2.3.4 ", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        auto parsed = parse_source_address(QString::fromUtf8(text));
        if (expected) {
            // ASSERT ends the test before the dereference below, since reading the value of a
            // failed parse is undefined.
            ASSERT_TRUE(parsed) << text;
            EXPECT_EQ(*parsed, *expected) << text;
        } else {
            // The error text may only be read once the result is known to hold an error, hence
            // ASSERT here as well.
            ASSERT_FALSE(parsed) << text;
            EXPECT_EQ(parsed.error(), "invalid IPv4 address syntax");
        }
    }
}

class DeckHandlersTest : public ::testing::Test
{
  protected:
    // Points the shared context at fakes and recorders, so a test calls a handler and then reads
    // what reached the windows, the live state, the saved file or one of the senders.
    DeckHandlersTest()
    {
        // A random directory name keeps test processes that run at the same time from reading or
        // deleting each other's state.json.
        std::random_device random;
        temp = std::filesystem::temp_directory_path() / ("qm_deck_handlers_" + std::to_string(random()));
        std::filesystem::create_directories(temp);
        c->windows = &windows;
        c->live = live;
        c->controller = &controller;
        c->display_refresh = &display;
        c->mediator = &mediator;
        c->main_waveforms = &main_waves;
        for (std::size_t k = 0; k < 6; ++k) {
            c->deck_window_waveforms[k] = &deck_waves[k];
        }
        // Each call is flattened into five strings, so a test can compare it as one vector. The
        // deck is recorded as the index received, which counts from 0.
        c->retarget_cue_editor = [this](bool linked, std::size_t deck, const std::string& title,
                                        const std::string& artist, const std::string& key) {
            retargets.push_back({linked ? "linked" : "unlinked", std::to_string(deck), title, artist, key});
        };
        c->routing = &routing;
        // The request is recorded before the refusal is decided, so a refused resize still appears
        // in resizes.
        c->start_system_resize = [this](std::size_t index, int code) -> Result<void> {
            resizes.emplace_back(index, code);
            if (refuse_resize) {
                return make_error("no window manager");
            }
            return {};
        };
        main().source_addresses()->replace_rows({"10.0.0.1", "Local"});
        qm::test::set_deck_column(main(), &ui::DeckValues::set_source_address_index, std::vector<int>(6, -1));
        qm::test::set_deck_column(main(), &ui::DeckValues::set_source_deck_index,
                                  std::vector<int>{0, 1, 2, 3, 4, 5});
    }
    // The error_code overload reports a failed cleanup through ec instead of throwing, because an
    // exception leaving a destructor would end the whole test program.
    ~DeckHandlersTest() override
    {
        std::error_code ec;
        std::filesystem::remove_all(temp, ec);
    }

    std::filesystem::path state_path() const { return temp / "state.json"; }
    // Loads the file afresh on each call, so a check sees what was written to disk and not what
    // the live state holds.
    AppStateFile saved() const { return load_app_state(state_path()); }
    ui::AppBridge& main() { return windows.main_bridge(); }

    std::filesystem::path temp;
    FakeWindows windows;
    // Must stay declared above routing, as processor_posts must: members are initialized in
    // declaration order, and the routing initializer reads both pointers.
    std::shared_ptr<feed::LiveDeckState> live = std::make_shared<feed::LiveDeckState>();
    // What the processing thread posts to the controller (a swap of two decks).
    std::shared_ptr<qm::testing::RecordingAppSender> processor_posts =
        std::make_shared<qm::testing::RecordingAppSender>();
    // The processing thread's routing handler, run at once; it saves as the program does.
    feed::testing::ImmediateRouting routing{
        live,
        [this](const feed::DeckRouting& r) { (void)save_app_state(feed::with_routing({}, r), state_path()); },
        processor_posts};
    // Separate recorders for the controller, the display refresh and the mediator let a test tell
    // which of them a handler posted to.
    qm::testing::RecordingAppSender controller;
    qm::testing::RecordingAppSender display;
    qm::testing::RecordingMediatorSender mediator;
    RecordingWaveforms main_waves;
    std::array<RecordingWaveforms, 6> deck_waves;
    std::vector<std::vector<std::string>> retargets;
    std::vector<std::pair<std::size_t, int>> resizes;
    bool refuse_resize = false;
    // Declared before panel, which is built from it. The constructor body fills in the fields
    // afterwards, and panel sees them because both refer to the same context object.
    std::shared_ptr<DeckHandlerContext> c = std::make_shared<DeckHandlerContext>();
    // The main window's deck panels' actions, as its module makes them.
    windows::MainDeckActions panel{c};
};

TEST_F(DeckHandlersTest, DeckAddressIsStoredSavedAndSelectedInThePicker)
{
    // The panel counts decks from 1, while the live state, the saved arrays and the bridge rows
    // count from 0, so deck 1 is checked in slot 0. "Local" sits in row 1 of the picker's list,
    // which gives index 1.
    panel.deck_filter_changed(1, "Local");
    EXPECT_EQ(live->deck(0).source_id, 0x7F000002U);
    EXPECT_EQ(saved().sources[0], 0x7F000002U);
    EXPECT_EQ(main().deck_or_empty(0).source_address_index(), 1);

    panel.deck_filter_changed(4, "10.9.9.9"); // not in the list: stored, saved, index -1
    EXPECT_EQ(saved().sources[3], 0x0A090909U);
    EXPECT_EQ(main().deck_or_empty(3).source_address_index(), -1);
    panel.deck_filter_changed(5, "10.0.0.1");
    EXPECT_EQ(saved().sources[4], 0x0A000001U);
    EXPECT_EQ(main().deck_or_empty(4).source_address_index(), 0);
    EXPECT_EQ(live->deck(4).source_id, 0x0A000001U);
}

TEST_F(DeckHandlersTest, InvalidAddressesChangeNothing)
{
    // The log capture is created anew for each text, so a message logged for an earlier text
    // cannot satisfy the check for a later one.
    for (const char* text : {"local", "1.2.3", "1.2.3.300", ""}) {
        LogCapture log;
        panel.deck_filter_changed(2, QString::fromUtf8(text));
        EXPECT_NE(
            log.text().find("error Invalid IP address entered for deck filter: invalid IPv4 address syntax"),
            std::string::npos)
            << text;
    }
    LogCapture log;
    on_mixer_ip_filter(*c, "nope"); // the main window's mixer source picker
    EXPECT_NE(log.text().find("Invalid IP address entered for mixer filter: invalid IPv4 address syntax"),
              std::string::npos);
    EXPECT_EQ(live->deck(1).source_id, 0U);
    EXPECT_EQ(live->routing().mixer_source, 0U);
    // A save would have created state.json, so its absence shows that the refused addresses did
    // not get as far as saving.
    EXPECT_FALSE(std::filesystem::exists(state_path()));
    // The address is well formed here, so the deck number alone must stop the call.
    panel.deck_filter_changed(0, "1.2.3.4"); // deck out of range
    panel.deck_filter_changed(7, "1.2.3.4");
    EXPECT_FALSE(std::filesystem::exists(state_path()));
}

TEST_F(DeckHandlersTest, SourceDeckNumberSwapsWithTheDeckThatHadItWithoutSaving)
{
    // Deck 1 asks for source deck 2, which deck 2 holds. Deck 2 therefore receives deck 1's old
    // number, 1, and no two decks share a source deck.
    panel.choose_source_deck(1, 2);
    EXPECT_EQ(live->deck(0).source_deck, 2);
    EXPECT_EQ(live->deck(1).source_deck, 1);
    EXPECT_EQ(live->routing().decks[0], (feed::DeckRoute{0, 2}));
    EXPECT_EQ(live->routing().decks[1], (feed::DeckRoute{0, 1}));
    // The picker shows the picked source deck at once; the other deck's picker follows when the
    // controller takes the swap the processing thread posted, not from the UI handler.
    EXPECT_EQ(main().deck_or_empty(0).source_deck_index(), 1);
    // Index 1 is still the value the fixture gave this row. A 0 here would mean that the handler
    // had written the other deck's picker itself.
    EXPECT_EQ(main().deck_or_empty(1).source_deck_index(), 1);
    EXPECT_TRUE(controller.take().empty());
    // The swap names the two viewer decks, counted from 1. take() also empties the recorder, so
    // the later checks see new posts and not this one.
    EXPECT_EQ(processor_posts->take(), (std::vector<AppCommand>{app_command::SwapDecks{1, 2}}));
    EXPECT_FALSE(std::filesystem::exists(state_path()));

    // With no other deck on source deck 9 there is nothing to exchange: deck 3 changes alone and
    // no swap is posted.
    panel.choose_source_deck(3, 9); // nobody has 9
    EXPECT_EQ(live->deck(2).source_deck, 9);
    EXPECT_EQ(main().deck_or_empty(2).source_deck_index(), 8);
    EXPECT_TRUE(controller.take().empty());
    EXPECT_TRUE(processor_posts->take().empty());

    // The next save writes the swap too.
    on_mixer_assignment(*c, 1);
    // Setting the mixer deck saves the whole routing, so the source deck chosen earlier for deck 1
    // reaches the file along with it.
    EXPECT_EQ(saved().deck_assignments[0], 2);
    panel.choose_source_deck(0, 1);
    panel.choose_source_deck(7, 1);
    EXPECT_TRUE(controller.take().empty());
    EXPECT_TRUE(processor_posts->take().empty());
}

TEST_F(DeckHandlersTest, MixerValues)
{
    // The main window's mixer deck and source pickers.
    const std::pair<int, int> cases[] = {{2, 2}, {300, 0}, {-1, 0}, {255, 255}};
    // A value that does not fit a byte is stored as 0 and is not cut down: 300 would otherwise
    // turn into 44 and -1 into 255. The live routing and the file must agree after each call.
    for (const auto& [value, stored] : cases) {
        on_mixer_assignment(*c, value);
        EXPECT_EQ(live->routing().mixer_deck, stored) << value;
        EXPECT_EQ(saved().mixer_assignment, stored) << value;
    }
    on_mixer_ip_filter(*c, "Local");
    EXPECT_EQ(live->routing().mixer_source, 0x7F000002U);
    EXPECT_EQ(saved().mixer_source, 0x7F000002U);
}

TEST_F(DeckHandlersTest, PostsToTheControllerTheDisplayRefreshAndTheMediator)
{
    // Decks 0 and 7 lie outside 1 to 6, so neither may post a reload.
    panel.reload_deck(0);
    panel.reload_deck(7);
    EXPECT_TRUE(controller.posted().empty());
    panel.reload_deck(3);
    EXPECT_EQ(controller.take(), std::vector<AppCommand>{app_command::ReloadDeck{3}});

    panel.toggle_deck_time_mode(3);
    EXPECT_EQ(display.take(), std::vector<AppCommand>{app_command::ToggleRemainingTime{3}});

    // An empty title adds nothing to the set list, whereas record_cue below passes its empty text
    // on to the mediator.
    panel.add_to_setlist(2, "");
    EXPECT_TRUE(mediator.posted().empty());
    panel.add_to_setlist(2, "Song");
    panel.record_cue(4, "");
    panel.send_mediator_number(0, 3.0);
    on_timecode_b_deck(*c, 0);
    const std::vector<MediatorMessage> expected{
        mediator_message::String{kMediatorKeyAddToSetlist, 2, "Song"},
        mediator_message::String{kMediatorKeyRecordCue, 4, ""},
        mediator_message::Numeric{0, 0, 3.0},
        mediator_message::Numeric{kMediatorKeyTimecodeBDeck, 0, 0.0},
    };
    // Comparing whole vectors checks the order of the posts as well as their contents, and shows
    // that nothing extra was sent.
    EXPECT_EQ(mediator.take(), expected);
}

TEST_F(DeckHandlersTest, ZoomOnTheMainViewAndOnADeckWindowOwnView)
{
    // A positive step multiplies the zoom by 1.5, a negative one divides it by 1.5, and 0 puts it
    // back to 1.0. Deck 2 of the panel is zoom slot 1.
    panel.zoom_deck(2, 1.0);
    EXPECT_DOUBLE_EQ(main_waves.zoom.zoom(1), 1.5);
    EXPECT_TRUE(c->reloads->main);
    EXPECT_EQ(windows.main_redraws, 1);
    panel.zoom_deck(2, 0.0);
    EXPECT_DOUBLE_EQ(main_waves.zoom.zoom(1), 1.0);
    // From 1.0 this leaves the zoom at 0.12, just above the lower limit. One step out would give
    // 0.12 / 1.5 = 0.08, so it stops at 0.1 and the next two steps hold it there.
    panel.scroll_zoom_deck(2, 0.12);
    for (int i = 0; i < 3; ++i) {
        panel.zoom_deck(2, -1.0);
    }
    EXPECT_DOUBLE_EQ(main_waves.zoom.zoom(1), 0.1);
    panel.zoom_deck(2, 0.0);
    // Zero, negative, infinite and NaN factors must all be ignored, as must a valid factor for
    // deck 0. The zoom is checked once after all of them, and the 1.1 that follows shows that a
    // valid factor still works.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        panel.scroll_zoom_deck(2, bad);
    }
    panel.scroll_zoom_deck(0, 1.1);
    EXPECT_DOUBLE_EQ(main_waves.zoom.zoom(1), 1.0);
    panel.scroll_zoom_deck(2, 1.1);
    EXPECT_DOUBLE_EQ(main_waves.zoom.zoom(1), 1.1);

    // A deck window zooms its own waveform, found by the window's index.
    on_deck_window_zoom_button(*c, 4, 1.0);
    // The deck window handlers take an index counted from 0, unlike the panel's deck numbers.
    // Window 4 changes slot 4 of its own manager and leaves that manager's other slots alone.
    EXPECT_DOUBLE_EQ(deck_waves[4].zoom.zoom(4), 1.5);
    EXPECT_DOUBLE_EQ(deck_waves[4].zoom.zoom(0), 1.0);
    EXPECT_TRUE(c->reloads->decks[4]);
    EXPECT_EQ(windows.decks[4].redraw_count, 1);
    on_deck_window_scroll_zoom(*c, 4, std::nan(""));
    EXPECT_DOUBLE_EQ(deck_waves[4].zoom.zoom(4), 1.5);
}

// The Monitor's zoom strip and "Static Waveforms", through the program's handlers of the window layer:
// all six decks of the Monitor's own manager, then its waveforms reload and its window draws again.
TEST_F(DeckHandlersTest, MonitorZoomAndStaticModeActOnAllSixMonitorDecks)
{
    RecordingWaveforms monitor_waves;
    c->monitor_waveforms = &monitor_waves;
    ControllerWindowHandlers handlers(c);
    // Gathers the six zooms into one vector, so a single comparison covers every deck of a
    // manager.
    const auto all = [](const RecordingWaveforms& w) {
        std::vector<double> zooms;
        for (std::size_t deck = 0; deck < 6; ++deck) {
            zooms.push_back(w.zoom.zoom(deck));
        }
        return zooms;
    };
    struct Step
    {
        // The sign alone decides: 0.25 zooms in by the full 1.5, as 1.0 does, and -3.0 divides by
        // 1.5 once, as -1.0 does. Each row starts from the zoom the row before it left.
        double step;
        double zoom; // every deck's zoom afterwards
    };
    // In, out, back to the default, and a step that is not a number zooms out.
    const Step steps[] = {{1.0, 1.5},  {1.0, 2.25},       {-1.0, 1.5}, {0.0, 1.0}, {std::nan(""), 1.0 / 1.5},
                          {0.25, 1.0}, {-3.0, 1.0 / 1.5}, {0.0, 1.0}};
    int redraws = 0;
    for (const auto& [step, zoom] : steps) {
        // Cleared before each step, because a flag left raised by the previous step would let the
        // check below pass without a new reload.
        c->reloads->monitor = false;
        handlers.zoom_monitor_waveforms(step);
        for (const double z : all(monitor_waves)) {
            EXPECT_DOUBLE_EQ(z, zoom) << "after step " << step;
        }
        EXPECT_TRUE(c->reloads->monitor) << "after step " << step;
        EXPECT_EQ(windows.monitor.redraw_count, ++redraws);
    }
    // "-" stops at 0.1; no other window's zoom or reload flag moved.
    for (int i = 0; i < 10; ++i) {
        // Starting from 1.0, five steps give about 0.13 and the sixth would give about 0.09, so
        // the limit is reached there and the remaining steps must not go past it.
        handlers.zoom_monitor_waveforms(-1.0);
    }
    EXPECT_EQ(all(monitor_waves), std::vector<double>(6, 0.1));
    EXPECT_EQ(all(main_waves), std::vector<double>(6, 1.0));
    EXPECT_FALSE(c->reloads->main);
    EXPECT_EQ(windows.main_redraws, 0);

    c->reloads->monitor = false;
    handlers.set_monitor_static_waveforms(true);
    EXPECT_TRUE(c->reloads->monitor);
    handlers.set_monitor_static_waveforms(false);
    EXPECT_EQ(monitor_waves.calls, (std::vector<std::string>{"static on", "static off"}));
    EXPECT_TRUE(main_waves.calls.empty());

    // Without the Monitor's window the zoom still applies; without its manager nothing happens.
    windows.has_monitor = false;
    // The previous zoom was 0.1, so reading 1.0 afterwards proves that the reset was applied
    // although there was no window to redraw.
    handlers.zoom_monitor_waveforms(0.0);
    EXPECT_EQ(all(monitor_waves), std::vector<double>(6, 1.0));
    c->monitor_waveforms = nullptr;
    c->reloads->monitor = false;
    handlers.zoom_monitor_waveforms(1.0);
    handlers.set_monitor_static_waveforms(true);
    EXPECT_FALSE(c->reloads->monitor);
    EXPECT_EQ(all(monitor_waves), std::vector<double>(6, 1.0));
}

TEST_F(DeckHandlersTest, PopoutCopiesTheRowsThenShowsOrFocuses)
{
    main().set_live_deck(2);
    main().deck(1)->set_title("Title 2");
    main().deck(1)->set_time_text("00:00:42:00");
    main().deck(1)->set_beat(3);
    main().deck(1)->set_level(0.75);
    panel.pop_out_deck(2);
    // Deck 2 has the window at index 1, and its values go to row 1 of that window's own bridge,
    // the same row as in the main window.
    auto& window = windows.decks[1];
    EXPECT_EQ(window.bridge.deck_or_empty(1).title(), "Title 2");
    EXPECT_EQ(window.bridge.deck_or_empty(1).time_text(), "00:00:42:00");
    EXPECT_EQ(window.bridge.deck_or_empty(1).beat(), 3);
    EXPECT_DOUBLE_EQ(window.bridge.deck_or_empty(1).level(), 0.75);
    EXPECT_EQ(window.bridge.live_deck(), 2);
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.redraw_count, 1);

    main().deck(1)->set_title("Title 2b");
    panel.pop_out_deck(2);
    // The window was already visible, so the second call gives it focus and does not show it
    // again. The row is still copied afresh, which is how the new title gets there.
    EXPECT_EQ(window.show_count, 1);
    EXPECT_EQ(window.focus_count, 1);
    EXPECT_EQ(window.bridge.deck_or_empty(1).title(), "Title 2b");

    windows.decks[2].show_error = "boom";
    LogCapture log;
    panel.pop_out_deck(3);
    EXPECT_NE(log.text().find("error Error showing deck 3 window: boom"), std::string::npos) << log.text();
    // Deck numbers outside 1 to 6 have no window; these two calls just have to return.
    panel.pop_out_deck(0);
    panel.pop_out_deck(7);
}

TEST_F(DeckHandlersTest, ResizeAndOpenInCueEditor)
{
    // Codes 8 and -1 are dropped before the resize callback runs, while 5 and 0 are passed on. The
    // window index counts from 0 and goes through unchanged.
    on_deck_window_resize(*c, 2, 8);
    on_deck_window_resize(*c, 2, -1);
    EXPECT_TRUE(resizes.empty());
    on_deck_window_resize(*c, 2, 5);
    EXPECT_EQ(resizes, (std::vector<std::pair<std::size_t, int>>{{2, 5}}));
    refuse_resize = true;
    LogCapture log;
    on_deck_window_resize(*c, 2, 0);
    EXPECT_NE(log.text().find("debug Deck window resize unavailable: no window manager"), std::string::npos);

    main().deck(3)->set_title("(fuz) Linked");
    main().deck(3)->set_artist("Band");
    // The key handed to the cue editor comes from the main window's waveforms for that deck. The
    // title loses its "(fuz) " mark, and deck 4 is passed on as index 3.
    main_waves.keys[3] = "abc";
    panel.open_deck_in_cue_editor(4);
    panel.open_deck_in_cue_editor(7);
    ASSERT_EQ(retargets.size(), 1U);
    EXPECT_EQ(retargets[0], (std::vector<std::string>{"linked", "3", "Linked", "Band", "abc"}));
}

namespace swap_under_feed {

constexpr std::uint32_t kSource = 0x0A000003;
constexpr int kPacketsPerDeck = 1000;
// A deck time event names the viewer deck it landed on, so the packet's origin is carried in its
// position: source deck 1 sends 0 to 999 and source deck 2 sends 1,000,000 to 1,000,999.
constexpr double kDeckTwoBase = 1.0e6; // positions of source deck 2's packets; source deck 1's stay below

std::uint8_t source_deck_of(double position)
{
    return position >= kDeckTwoBase ? 2 : 1;
}

// Runs on the processing thread: every time packet that lands is checked against the routing there.
class LandingCheck final : public feed::FeedEventListener
{
  public:
    explicit LandingCheck(std::shared_ptr<const feed::LiveDeckState> live) : live_(std::move(live)) {}

    void on_deck_time(const feed::DeckTime& event) override
    {
        // One copy of the routing serves all the comparisons below, so they describe the same
        // moment.
        const feed::DeckRouting routing = live_->routing();
        const std::uint8_t from = source_deck_of(event.position);
        ++landed[from - 1];
        // The range test comes first because event.deck - 1 is then used as an array index. The
        // last condition catches a routing with both viewer decks on one source deck.
        if (event.deck < 1 || event.deck > 2 || routing.decks[event.deck - 1U].source_deck != from ||
            routing.decks[0].source_deck == routing.decks[1].source_deck) {
            ++wrong;
        }
    }

    // Plain integers are enough: the processing thread writes them, and the test reads them after
    // joining that thread.
    std::array<int, 2> landed{};
    int wrong = 0;

  private:
    std::shared_ptr<const feed::LiveDeckState> live_;
};

} // namespace swap_under_feed

// Swapping two decks' sources from the UI while both play 1,000 time packets a second: no snapshot
// shows both viewer decks on one source deck, and every packet lands once, on the deck showing its
// source deck at that moment.
TEST_F(DeckHandlersTest, SwapFromTheUiWhileTheFeedPlaysNeverShowsTwoDecksOnOneSource)
{
    using namespace swap_under_feed;
    feed::DeckRouting start;
    start.decks[0] = feed::DeckRoute{kSource, 1};
    start.decks[1] = feed::DeckRoute{kSource, 2};
    live->publish_routing(start); // before the processing thread runs

    auto landing = std::make_shared<LandingCheck>(live);
    feed::BrvThreadContext context;
    auto [sender, receiver] = feed::make_brv_event_channel();
    context.events = receiver;
    context.state = live;
    context.listeners = {landing};
    auto ui_sender = std::make_unique<feed::BrvEventSender>(sender);
    // Moving the original sender leaves exactly two owners, ui_sender and feed_sender. A third one
    // left alive would keep the channel open, and the join at the end would wait for ever.
    auto feed_sender = std::make_unique<feed::BrvEventSender>(std::move(sender));
    // From here on the panel posts its routing requests to the real processing thread through the
    // channel, in place of the fixture's immediate routing.
    c->routing = ui_sender.get();
    std::thread processing([context]() mutable { feed::run_brv_processing_thread(std::move(context)); });

    std::atomic<bool> feeding{true};
    std::atomic<long> snapshots{0};
    std::atomic<long> doubled{0};
    std::thread reader([&] {
        while (feeding.load()) {
            // Both source decks must come from one snapshot; two separate reads could straddle a
            // swap and count a doubling that never existed.
            const feed::DeckRouting seen = live->routing();
            if (seen.decks[0].source_deck == seen.decks[1].source_deck) {
                doubled.fetch_add(1);
            }
            snapshots.fetch_add(1);
        }
    });
    std::thread feeder([&] {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < kPacketsPerDeck; ++i) {
            for (std::uint8_t deck : {1, 2}) {
                feed::BrvTimePacket packet;
                packet.deck = deck;
                packet.position = (deck == 2 ? kDeckTwoBase : 0.0) + i;
                (void)feed_sender->post(feed::brv_event::Time{kSource, packet});
            }
            // Advancing a fixed schedule and sleeping until it keeps the pace at one round per
            // millisecond even if a round runs late, so the feed lasts about a second.
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
        feeding = false;
    });

    // The UI thread swaps the two decks back and forth for as long as the feed plays.
    int swaps = 0;
    while (feeding.load() && swaps < 5000) {
        // Alternating between 2 and 1 asks for the number deck 1 does not have each time, so every
        // request is a true swap.
        panel.choose_source_deck(1, swaps % 2 == 0 ? 2 : 1);
        ++swaps;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    feeder.join();
    reader.join();
    // Dropping the last senders lets the processing thread drain the queue and end.
    c->routing = nullptr;
    // The context held this sender as a raw pointer, which is why that pointer is cleared before
    // the sender is destroyed.
    ui_sender.reset();
    feed_sender.reset();
    processing.join();

    // Guards against an empty success: with too few swaps during the feed, the zero counts below
    // would prove little.
    EXPECT_GT(swaps, 100);
    EXPECT_GT(snapshots.load(), 0);
    EXPECT_EQ(doubled.load(), 0);
    EXPECT_EQ(landing->wrong, 0);
    // Exactly 1,000 per source deck means that no packet was lost or delivered twice while the
    // routing changed.
    EXPECT_EQ(landing->landed, (std::array<int, 2>{kPacketsPerDeck, kPacketsPerDeck}));
    const feed::DeckRouting end = live->routing();
    EXPECT_NE(end.decks[0].source_deck, end.decks[1].source_deck);
}

} // namespace
} // namespace qm::controller
