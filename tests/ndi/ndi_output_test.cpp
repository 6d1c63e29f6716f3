// The NDI output without GL: the command queue and its sending end, the restart through the slot, the
// runtime layer over the test's own libndi.so.6, each pass of the thread on a hand-driven clock, the
// frame record and texts, and the thread's end.
#include "fake_runtime.hpp"
#include "memory_target.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "logging/panic.hpp"
#include "ndi/ndi_frame.hpp"
#include "ndi/ndi_output_loop.hpp"
#include "ndi/ndi_output_thread.hpp"
#include "ndi/ndi_service.hpp"
#include "net/manager/net_service.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "util/timecode.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace qm::ndi::test {
namespace {

using namespace std::chrono_literals;
using qm::test::eventually;
using qm::test::LogCapture;

// The captured lines compared in these tests begin with their level, so the expected text does
// too.
constexpr const char* kQueueFull = "warning NDI command queue full, dropping an update — NDI is behind";
// Carries no level, unlike kQueueFull: the same sentence is expected as an error when a failure is
// new and as a debug line when it repeats, so the tests put "error " or "debug " in front.
constexpr const char* kInitFailed =
    "Failed to initialize NDI: InitializationFailed(\"NDIlib_initialize failed\"). Retrying in 5 seconds...";

// Listens to the one logger named here. A test that expects no lines therefore says nothing about
// what other loggers wrote.
LogCapture ndi_capture()
{
    return LogCapture({log::logger("waveform_ndi")});
}

// The NDI service's restart, which needs nothing of the network.
void restart(NdiService& service, const Settings& settings)
{
    net::NetServiceList network;
    service.restart(settings, services::RestartContext(nullptr, network, {}));
}

// Takes whatever is queued, oldest first, and stops at the first empty answer instead of waiting.
// It works on a closed queue as well, which the sender's release test relies on.
std::vector<NdiCommand> drain(NdiCommandQueue& queue)
{
    std::vector<NdiCommand> out;
    while (auto c = queue.try_receive()) {
        out.push_back(std::move(*c));
    }
    return out;
}

// ---- the frame record and the texts ----

TEST(NdiFrame, RecordNumbersRoundAndSaturate)
{
    // The numerator is the rate times 1000, rounded: 59.9995 gives 59,999.5 and so 60000. NaN
    // becomes 0, and a product too large for 32 bits stops at the nearest limit, since converting
    // such a double straight to an integer is undefined in C++.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double fps;
        std::int32_t numerator;
    } rates[] = {{29.97, 29970}, {30.0, 30000},     {59.9995, 60000},
                 {nan, 0},       {1e12, INT32_MAX}, {-1e12, INT32_MIN}};
    for (const auto& r : rates) {
        EXPECT_EQ(ndi_frame_rate_numerator(r.fps), r.numerator) << r.fps;
    }
    // Timecodes count units of 100 ns, so 12.5 s is 125,000,000. Half a unit rounds away from zero
    // on both sides: 0.00000005 s gives 1 and its negative gives -1. NaN and values out of range
    // are handled as for the rates, with the 64-bit limits.
    const struct
    {
        double seconds;
        std::int64_t timecode;
    } times[] = {{12.5, 125'000'000}, {0.00000005, 1},    {-0.00000005, -1}, {nan, 0},
                 {1e300, INT64_MAX},  {-1e300, INT64_MIN}};
    for (const auto& t : times) {
        EXPECT_EQ(ndi_timecode(t.seconds), t.timecode) << t.seconds;
    }

    // The test compares the address and not the pixels, so one byte stands for the whole picture,
    // although the record describes 1280 x 720 x 4 bytes.
    std::uint8_t pixel = 0;
    const NdiVideoFrameRecord frame = ndi_video_frame(1280, 720, 29.97, 12.5, &pixel);
    EXPECT_EQ(frame.xres, 1280);
    EXPECT_EQ(frame.yres, 720);
    EXPECT_EQ(frame.fourcc, 0x41424752u); // "RGBA" read as a little-endian word
    EXPECT_EQ(frame.frame_rate_n, 29970);
    // The rate is a fraction: 29970 over 1000 is 29.97 frames a second, which is why the numerator
    // above is in thousandths.
    EXPECT_EQ(frame.frame_rate_d, 1000);
    EXPECT_FLOAT_EQ(frame.picture_aspect_ratio, 1.7777778f);
    EXPECT_EQ(frame.frame_format_type, 1);
    EXPECT_EQ(frame.timecode, 125'000'000);
    EXPECT_EQ(frame.p_data, &pixel);
    // Bytes in one row: 1280 pixels of four bytes, with no padding.
    EXPECT_EQ(frame.line_stride_in_bytes, 5120);
    EXPECT_EQ(frame.p_metadata, nullptr);
    EXPECT_EQ(frame.timestamp, 0);
}

// Publishes four decks at 25 frames a second and reads back what the refresh wrote into the
// renderer. In the first row 3725.5 s is 93,137.5 frames, rounded to 93,138; 3725 whole seconds
// take 93,125 of them, which leaves frame 13. An offset of 0.01 s is a quarter of a frame and
// gives an empty text, while -0.04 s is a full frame and gives zeros, so "no offset" and "negative
// offset" look different.
TEST(NdiFrame, DeckTextsFollowTheLiveState)
{
    feed::LiveDeckState live;
    feed::LiveConfiguration configuration;
    configuration.frame_rate = 25.0;
    live.publish_configuration(configuration);
    const struct
    {
        double position;
        double offset;
        const char* position_text;
        const char* offset_text;
    } decks[] = {
        {3725.5, 0.01, "01:02:05:13", ""},          // 93,138 frames; the offset is under one frame
        {-4.0, 0.04, "00:00:00:00", "00:00:00:01"}, // exactly one frame of offset shows
        {1.0, -0.04, "00:00:01:00", "00:00:00:00"}, // a negative offset shows as zeros
        {0.0, 0.0, "00:00:00:00", ""},
    };
    for (std::size_t k = 0; k < std::size(decks); ++k) {
        feed::DeckNumbers numbers;
        numbers.position = decks[k].position;
        numbers.offset = decks[k].offset;
        numbers.bpm = 128.5;
        // Beats 1 to 4 differ by deck, so numbers written to the wrong deck would fail the check
        // below.
        numbers.beat = static_cast<std::uint8_t>(k + 1);
        live.publish_deck_numbers(k, numbers);
    }
    feed::LiveSnapshot snapshot;
    // live_deck counts from 1 while the arrays count from 0: 3 marks index 2. The value 0 means
    // that no deck is live, as the last part of the test checks.
    snapshot.live_deck = 3;
    live.publish_live(snapshot);

    NdiRenderer renderer;
    std::array<NdiTrackText, kNdiDecks> tracks;
    // Titles and artists come in through this array and not through the live state. The other
    // entries stay empty.
    tracks[1] = {"Title", "Artist"};
    refresh_ndi_decks(renderer, live, tracks);
    for (std::size_t k = 0; k < std::size(decks); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(renderer.texts[k].position_text, decks[k].position_text);
        EXPECT_EQ(renderer.texts[k].offset_text, decks[k].offset_text);
        EXPECT_EQ(renderer.texts[k].beat_in_bar, k + 1);
        EXPECT_FLOAT_EQ(renderer.texts[k].bpm, 128.5f);
        // The target keeps the position as published, -4.0 included, although the text for that
        // deck is held at zero.
        EXPECT_EQ(renderer.target_position[k], decks[k].position);
        EXPECT_EQ(renderer.texts[k].is_live, k == 2);
    }
    EXPECT_EQ(renderer.texts[1].title, "Title");
    EXPECT_EQ(renderer.texts[1].artist, "Artist");

    snapshot.live_deck = 0;
    live.publish_live(snapshot);
    refresh_ndi_decks(renderer, live, tracks);
    for (const auto& texts : renderer.texts) {
        EXPECT_FALSE(texts.is_live);
    }
}

// The first check in numbers: 3600 s at 29.97 is 107,892 frames. Split at 30 to the second, that
// is 3596 s and 12 frames, or 00:59:56:12, so the label falls behind the real hour by design of
// the counting.
TEST(NdiFrame, RatesOfTheTexts)
{
    // 29.97 counts 29.97 frames a second, labelled at 30: one real hour.
    EXPECT_EQ(format_timecode_text(3600.0, ndi_text_rate(29.97)), "00:59:56:12");
    // Below one frame a second the texts count at 30.
    for (const double rate : {0.0, -25.0, 0.5}) {
        EXPECT_EQ(ndi_text_rate(rate), 30.0) << rate;
    }
    EXPECT_EQ(ndi_text_rate(24.0), 24.0);
    // 0.02 s at the fallback rate of 30 is 0.6 of a frame. It would round to one, yet the text is
    // empty: an offset has to reach a whole frame before it is shown. The next line is exactly one
    // frame.
    EXPECT_EQ(ndi_offset_text(0.02, ndi_text_rate(0.0)), "");
    EXPECT_EQ(ndi_offset_text(1.0 / 30.0, ndi_text_rate(0.0)), "00:00:00:01");

    // The count is held between 1 and 6: zero still draws one lane, and anything above six, up to
    // the largest 8-bit value, draws six.
    const std::pair<int, int> lanes[] = {{0, 1}, {1, 1}, {4, 4}, {6, 6}, {8, 6}, {255, 6}};
    for (const auto& [count, drawn] : lanes) {
        EXPECT_EQ(ndi_lane_count(static_cast<std::uint8_t>(count)), drawn) << count;
    }
}

// ---- the queue and its sending end ----

TEST(NdiQueue, AFullQueueDropsTrackPostsWithTheWarning)
{
    auto queue = make_ndi_command_queue();
    NdiCommandSender sender(queue);
    auto logs = ndi_capture();
    // Exactly as many posts as the queue holds, with deck numbers kept in 0 to 5. All of them fit
    // without a warning; the load after them is the first that does not.
    for (std::size_t i = 0; i < kNdiQueueCapacity; ++i) {
        sender.set_track_text(i % 6, "t", "a");
    }
    EXPECT_EQ(logs.count(kQueueFull), 0u);
    sender.load_waveform(1, "lost");
    EXPECT_EQ(logs.count(kQueueFull), 1u);
    const auto queued = drain(*queue);
    ASSERT_EQ(queued.size(), kNdiQueueCapacity);
    // When the queue is full the new command is the one lost. Everything queued earlier is still
    // there, and no waveform load is among it.
    for (const auto& c : queued) {
        EXPECT_TRUE(std::holds_alternative<ndi_command::SetTrackText>(c));
    }
}

// Settings posts differ from track posts: on a full queue they wait for room, up to
// kSettingsPostLimit, because a lost setting would leave the output wrong until the next restart.
// Both outcomes are tested on one queue, which is full again after the first part.
TEST(NdiQueue, ASettingsPostWaitsForADrainAndGivesUpAfterItsLimit)
{
    auto queue = make_ndi_command_queue();
    NdiCommandSender sender(queue);
    for (std::size_t i = 0; i < kNdiQueueCapacity; ++i) {
        sender.try_load_cues(0, "k");
    }
    auto logs = ndi_capture();
    // A drain that comes in time lets the post in.
    std::thread drainer([&] {
        // Long enough for set_enabled to find the queue full and start waiting, and meant to be
        // well within the limit. One receive then frees the single place it needs.
        std::this_thread::sleep_for(50ms);
        (void)queue->try_receive();
    });
    const auto started = std::chrono::steady_clock::now();
    sender.set_enabled(true);
    // Joined before the time is read, so the elapsed time covers the drainer's sleep as well as
    // the post, and before the test goes on to count on a queue that nobody drains.
    drainer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, kSettingsPostLimit);
    EXPECT_EQ(logs.lines().size(), 0u);

    // With nobody draining, it returns after its limit with a WARN.
    const auto waited_from = std::chrono::steady_clock::now();
    sender.set_full_ui(false);
    const auto waited = std::chrono::steady_clock::now() - waited_from;
    EXPECT_GE(waited, kSettingsPostLimit);
    // The extra second allows for a busy machine; the lower bound above is the strict one.
    EXPECT_LT(waited, kSettingsPostLimit + 1s);
    EXPECT_EQ(logs.count_containing("dropping a settings update"), 1u);
    const auto queued = drain(*queue);
    ASSERT_EQ(queued.size(), kNdiQueueCapacity);
    // The enabling post took the freed place at the back. SetFullUi was dropped, otherwise it
    // would be last.
    EXPECT_EQ(std::get<ndi_command::SetEnabled>(queued.back()), ndi_command::SetEnabled{true});
}

// The queue is full and closed at once, the case where a settings post could otherwise wait out
// its limit. Closing has to win over fullness: the posts return within 100 ms in total, write no
// warning, and try_send_command reports false.
TEST(NdiQueue, PostsToAnEndedThreadReturnAtOnceAndSilently)
{
    auto queue = make_ndi_command_queue();
    NdiCommandSender sender(queue);
    for (std::size_t i = 0; i < kNdiQueueCapacity; ++i) {
        sender.load_beatgrid(0, "k");
    }
    queue->close();
    auto logs = ndi_capture();
    const auto started = std::chrono::steady_clock::now();
    sender.set_enabled(true);
    sender.set_frame_rate(30.0);
    sender.load_waveform(0, "k");
    EXPECT_FALSE(sender.try_send_command(ndi_command::SetFullUi{true}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
    EXPECT_TRUE(logs.lines().empty());
}

// The sender's second argument is a callback run on its release. It records whether the queue was
// already closed at that moment, because a callback that waits for the receiving thread to end
// would hang if the close came after it.
TEST(NdiQueue, ReleasingTheSenderClosesTheQueue)
{
    auto queue = make_ndi_command_queue();
    bool released = false;
    {
        auto sender = std::make_shared<NdiCommandSender>(queue, [&] { released = queue->is_closed(); });
        sender->set_track_text(0, "t", "a");
    }
    EXPECT_TRUE(released);
    EXPECT_EQ(drain(*queue).size(), 1u); // what was queued can still be taken
}

// A restart with a sender in the slot posts enabled, frame rate, full UI and window seconds, in
// that order. Two restarts therefore give eight commands, and the comparison pins order as well as
// values.
TEST(NdiService, RestartPostsTheFourSettingsInOrderThroughTheSlot)
{
    auto slot = std::make_shared<SharedNdiOutput>();
    NdiService service(slot);
    Settings settings;
    settings.ndi_enabled = true;
    settings.ndi_frame_rate = 29.97;
    settings.ndi_full_ui = false;
    settings.ndi_window_seconds = 6.5;
    // An empty slot (before the main window's first set-up): nothing, no crash, no line.
    auto logs = ndi_capture();
    restart(service, settings);
    EXPECT_TRUE(logs.lines().empty());

    auto queue = make_ndi_command_queue();
    store_ndi_output(*slot, std::make_shared<NdiCommandSender>(queue));
    restart(service, settings);
    // With no rate in the settings, the second restart posts 30.0. The size is 1280 x 720 in both.
    settings.ndi_frame_rate.reset();
    restart(service, settings);
    const auto queued = drain(*queue);
    const std::vector<NdiCommand> expected = {
        ndi_command::SetEnabled{true}, ndi_command::SetFrameRate{29.97, 1280, 720},
        ndi_command::SetFullUi{false}, ndi_command::SetWindowSeconds{6.5f},
        ndi_command::SetEnabled{true}, ndi_command::SetFrameRate{30.0, 1280, 720},
        ndi_command::SetFullUi{false}, ndi_command::SetWindowSeconds{6.5f},
    };
    EXPECT_EQ(queued, expected);
}

// ---- the runtime layer ----

TEST(NdiRuntime, LoadsTheFiveEntryPointsOrSaysWhyNot)
{
    // Its loaded() is asserted first, so a test library that could not be found fails here with
    // its path instead of confusing the checks that follow.
    FakeRuntime fake;
    ASSERT_TRUE(fake.loaded()) << fake_ndi_path();
    auto runtime = NdiRuntime::load(fake_ndi_path());
    ASSERT_TRUE(runtime) << runtime.error();
    EXPECT_TRUE(runtime.value()->initialize());

    const auto missing = NdiRuntime::load("/nonexistent/libndi.so.6");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("/nonexistent/libndi.so.6"), std::string::npos) << missing.error();
    // A library without the entry points names the one it lacks.
    const auto wrong = NdiRuntime::load("libm.so.6");
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().find("NDIlib_initialize"), std::string::npos) << wrong.error();
}

// ---- one pass at a time, on a hand-driven clock ----

struct LoopRig
{
    // Member order matters. The sender is built from the queue, so the queue comes first, and the
    // loop is declared last so that it is destroyed first, while the fake runtime it still calls
    // at its end, the queue, the clock and the target log are all alive.
    FakeRuntime fake;
    std::shared_ptr<NdiCommandQueue> queue = make_ndi_command_queue();
    NdiCommandSender sender{queue};
    std::shared_ptr<feed::LiveDeckState> live = std::make_shared<feed::LiveDeckState>();
    std::shared_ptr<io::ManualClock> clock = std::make_shared<io::ManualClock>();
    std::shared_ptr<MemoryTargetLog> target = std::make_shared<MemoryTargetLog>();
    std::unique_ptr<NdiOutputLoop> loop;

    // Another path can be given to test a library that does not load. By default the loop opens
    // the same test library that the fake watches.
    explicit LoopRig(std::string library = fake_ndi_path())
    {
        loop = std::make_unique<NdiOutputLoop>(NdiLoopConfig{
            queue, live, clock, std::make_unique<MemoryTarget>(target), std::move(library), std::nullopt});
    }
    int frames()
    {
        // Takes the fake's mutex itself, so tests call frames() before they lock that mutex for
        // their own reads.
        std::lock_guard lock(fake->mutex);
        return static_cast<int>(fake->frame_count);
    }
};

// The fake is set to fail four times, so the fifth attempt succeeds. step() returns when the next
// pass is due. Attempts fall at 0, 5, 10, 15 and 20 s of the manual clock; the first logs an
// error, the second a debug line, the third an error again because the output was switched off and
// on, the fourth a debug line.
TEST(NdiLoop, InitialisesOnlyOnceEnabledAndRetriesEveryFiveSeconds)
{
    LoopRig rig;
    ASSERT_TRUE(rig.fake.loaded());
    rig.fake->reset(4);
    auto logs = ndi_capture();
    // Disabled: no pass is due until a command comes, the runtime untouched.
    EXPECT_EQ(rig.loop->step(), NdiOutputLoop::time_point::max());
    EXPECT_EQ(rig.fake->initialise_calls, 0);

    rig.sender.set_enabled(true);
    const auto first = rig.clock->now();
    EXPECT_EQ(rig.loop->step(), first + 5s);
    EXPECT_EQ(logs.count(std::string("error ") + kInitFailed), 1u);
    // Commands are still taken while the runtime waits.
    rig.sender.set_full_ui(false);
    rig.clock->advance(1s);
    // One second in, the pass takes the command but keeps the retry time; the attempt count stays
    // at 1.
    EXPECT_EQ(rig.loop->step(), first + 5s);
    EXPECT_FALSE(rig.loop->renderer().full_ui);
    EXPECT_EQ(rig.fake->initialise_calls, 1);

    rig.clock->advance(4s);
    rig.loop->step();
    EXPECT_EQ(rig.fake->initialise_calls, 2);
    EXPECT_EQ(logs.count(std::string("debug ") + kInitFailed), 1u); // a repeat
    // Disabled and enabled again: the next failure is an ERROR again, its repeat a DEBUG.
    rig.sender.set_enabled(false);
    rig.sender.set_enabled(true);
    rig.clock->advance(5s);
    rig.loop->step();
    EXPECT_EQ(rig.fake->initialise_calls, 3);
    EXPECT_FALSE(rig.loop->runtime_up());
    EXPECT_EQ(logs.count(std::string("error ") + kInitFailed), 2u);
    EXPECT_EQ(logs.count(std::string("debug ") + kInitFailed), 1u);
    rig.clock->advance(5s);
    rig.loop->step();
    EXPECT_EQ(rig.fake->initialise_calls, 4);
    EXPECT_FALSE(rig.loop->runtime_up());
    EXPECT_EQ(logs.count(std::string("error ") + kInitFailed), 2u);
    EXPECT_EQ(logs.count(std::string("debug ") + kInitFailed), 2u);
    rig.clock->advance(5s);
    rig.loop->step();
    EXPECT_EQ(rig.fake->initialise_calls, 5);
    EXPECT_TRUE(rig.loop->runtime_up());
    EXPECT_EQ(logs.count("info NDI initialized successfully."), 1u);
    // The pass that brings the runtime up also sends the first frame.
    EXPECT_EQ(rig.frames(), 1);

    std::lock_guard lock(rig.fake->mutex);
    EXPECT_EQ(rig.fake->send_creates, 1);
    EXPECT_EQ(rig.fake->sender_name, "Quillmarsh");
    EXPECT_TRUE(rig.fake->groups_null);
    EXPECT_TRUE(rig.fake->clock_video);
    EXPECT_TRUE(rig.fake->clock_audio);
}

// A library that cannot be loaded adds its own line, at info and then debug, beside the usual
// initialisation failure, and is tried again after the same five seconds. The text after the path
// is left open, so these checks compare beginnings.
TEST(NdiLoop, AMissingLibraryIsAFailedInitialisation)
{
    LoopRig rig("/nonexistent/libndi.so.6");
    auto logs = ndi_capture();
    rig.sender.set_enabled(true);
    rig.loop->step();
    rig.clock->advance(5s);
    rig.loop->step();
    EXPECT_FALSE(rig.loop->runtime_up());
    EXPECT_EQ(logs.count_starting("info NDI runtime not loaded: /nonexistent/libndi.so.6"), 1u);
    EXPECT_EQ(logs.count_starting("debug NDI runtime not loaded: "), 1u);
    EXPECT_EQ(logs.count(std::string("error ") + kInitFailed), 1u);
    EXPECT_EQ(logs.count(std::string("debug ") + kInitFailed), 1u);
}

// The second argument of reset makes sender creation return null. The runtime itself is up, so the
// loop goes on drawing; its rendered count grows while the sent count and the fake's own count
// stay at 0.
TEST(NdiLoop, ANullSenderRendersButSendsNothing)
{
    LoopRig rig;
    rig.fake->reset(0, true);
    auto logs = ndi_capture();
    rig.sender.set_enabled(true);
    rig.loop->step();
    EXPECT_EQ(
        logs.count("error Failed to create NDI sender: InitializationFailed(\"Failed to create NDI send "
                   "instance\")"),
        1u);
    for (int i = 0; i < 10; ++i) {
        rig.clock->advance(1s);
        rig.loop->step();
    }
    EXPECT_GT(rig.loop->frames_rendered(), 0u);
    EXPECT_EQ(rig.loop->frames_sent(), 0u);
    EXPECT_EQ(rig.frames(), 0);
}

TEST(NdiLoop, FramesCarryTheSizeRateAndLiveTimecode)
{
    LoopRig rig;
    feed::LiveSnapshot snapshot;
    snapshot.live_seconds = 12.5;
    rig.live->publish_live(snapshot);
    rig.sender.set_enabled(true);
    rig.loop->step();
    // Before any frame rate: the first size and 60 frames a second.
    rig.sender.set_frame_rate(29.97);
    rig.clock->advance(1s);
    rig.loop->step();
    // One picture at the starting 1920 x 1080 and one at 1280 x 720, the size set_frame_rate posts
    // along with the rate.
    EXPECT_EQ(rig.target->pictures_made, 2);
    rig.sender.set_frame_rate(30.0); // the same size keeps the picture
    // A live position that is not a number has to reach the frame as timecode 0, checked on the
    // third frame.
    snapshot.live_seconds = std::numeric_limits<double>::quiet_NaN();
    rig.live->publish_live(snapshot);
    // A whole second is far beyond the frame interval at any rate used here, so a frame is due at
    // this step.
    rig.clock->advance(1s);
    rig.loop->step();
    EXPECT_EQ(rig.target->pictures_made, 2);

    std::lock_guard lock(rig.fake->mutex);
    ASSERT_EQ(rig.fake->frames.size(), 3u);
    const auto& first = rig.fake->frames[0];
    EXPECT_EQ(std::tuple(first.xres, first.yres, first.frame_rate_n), std::tuple(1920, 1080, 60000));
    const auto& second = rig.fake->frames[1];
    EXPECT_EQ(second.xres, 1280);
    EXPECT_EQ(second.yres, 720);
    EXPECT_EQ(second.fourcc, 0x41424752u);
    EXPECT_EQ(second.frame_rate_n, 29970);
    EXPECT_EQ(second.frame_rate_d, 1000);
    EXPECT_FLOAT_EQ(second.picture_aspect_ratio, 16.0f / 9.0f);
    EXPECT_EQ(second.frame_format_type, 1);
    EXPECT_EQ(second.timecode, 125'000'000);
    EXPECT_TRUE(second.has_data);
    EXPECT_EQ(second.line_stride_in_bytes, 5120);
    EXPECT_TRUE(second.metadata_null);
    EXPECT_EQ(second.timestamp, 0);
    EXPECT_TRUE(second.sender_was_made);
    EXPECT_EQ(rig.fake->frames[2].frame_rate_n, 30000);
    EXPECT_EQ(rig.fake->frames[2].timecode, 0); // NaN
    // The pixels as the target gave them, rows in order.
    ASSERT_EQ(rig.fake->last_pixels.size(), 1280u * 720 * 4);
    // The first byte of a row holds the low byte of its number: 0, 1, and 207 for row 719 (719 -
    // 512). A picture sent upside down would start with 207.
    for (int y : {0, 1, 719}) {
        EXPECT_EQ(rig.fake->last_pixels[static_cast<std::size_t>(y) * 5120], static_cast<std::uint8_t>(y));
    }
}

// A bad value drops its whole command. The refused rates carry 640 x 360, yet the width stays 1920
// along with the rate of 60; the window stays at 4 seconds. Deck numbers run from 0 to 5, so the
// text for 6 is dropped and lands on no other deck.
TEST(NdiLoop, CommandsOutsideTheirRangeChangeNothing)
{
    LoopRig rig;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double rate : {0.0, -30.0, nan, inf}) {
        rig.sender.try_send_command(ndi_command::SetFrameRate{rate, 640, 360});
    }
    for (const float seconds : {0.0f, -1.0f, float(nan), float(inf)}) {
        rig.sender.try_send_command(ndi_command::SetWindowSeconds{seconds});
    }
    rig.sender.set_track_text(6, "dropped", "dropped");
    rig.sender.set_track_text(5, "kept", "kept too");
    // The texts reach the renderer at an enabled output's pass.
    rig.sender.set_enabled(true);
    rig.loop->step();
    EXPECT_EQ(rig.loop->frame_rate(), 60.0);
    EXPECT_EQ(rig.loop->renderer().width, 1920);
    EXPECT_EQ(rig.loop->renderer().window_seconds, 4.0f);
    EXPECT_EQ(rig.loop->renderer().texts[5].title, "kept");
    EXPECT_EQ(rig.loop->renderer().texts[5].artist, "kept too");
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(rig.loop->renderer().texts[k].title, "");
    }
    rig.sender.set_window_seconds(10.0);
    // The clock has not moved since the last pass. Commands are taken even when no frame is due.
    rig.loop->step();
    EXPECT_EQ(rig.loop->renderer().window_seconds, 10.0f);
}

// At 25 frames a second the interval is 40 ms. The first three frames go out at 0, 40 and 240 ms.
// After the second the deadline is 80 ms; at 240 ms the following one, 120 ms, has already passed,
// so it is set to the present instead of letting the missed frames be sent in a burst.
TEST(NdiLoop, PacingFollowsTheDeadline)
{
    LoopRig rig;
    const auto start = rig.clock->now();
    rig.sender.set_enabled(true);
    rig.sender.set_frame_rate(25.0);
    EXPECT_EQ(rig.loop->step(), start + 40ms); // the first frame at once
    EXPECT_EQ(rig.frames(), 1);
    rig.clock->advance(10ms);
    EXPECT_EQ(rig.loop->step(), start + 40ms); // not due: nothing sent
    EXPECT_EQ(rig.frames(), 1);
    rig.clock->advance(30ms);
    EXPECT_EQ(rig.loop->step(), start + 80ms);
    EXPECT_EQ(rig.frames(), 2);
    // A late frame moves the deadline to now instead of catching up.
    rig.clock->advance(200ms);
    EXPECT_EQ(rig.loop->step(), start + 240ms);
    EXPECT_EQ(rig.frames(), 3);

    // Disabled: no frames, and no pass due until a command comes.
    rig.sender.set_enabled(false);
    // 600 steps of 100 ms make one minute of manual time.
    for (int i = 0; i < 600; ++i) {
        rig.clock->advance(100ms);
        EXPECT_EQ(rig.loop->step(), NdiOutputLoop::time_point::max());
    }
    EXPECT_EQ(rig.frames(), 3);
    // Enabled after a minute: the next frame at once, the deadline from now.
    rig.sender.set_enabled(true);
    const auto back = rig.clock->now();
    // The returned time equals now, as after any late frame: one frame is sent in this pass and
    // the next is due at once, not sixty seconds' worth.
    EXPECT_EQ(rig.loop->step(), back);
    EXPECT_EQ(rig.frames(), 4);
}

TEST(NdiLoop, OnlyAnEnabledOutputHoldsAPicture)
{
    LoopRig rig;
    // Made with the output disabled, as at every start: no picture, whatever size comes.
    rig.sender.set_frame_rate(30.0);
    rig.loop->step();
    EXPECT_FALSE(rig.loop->target_sized());
    EXPECT_EQ(rig.target->pictures_made, 0);
    // The size is remembered in the renderer even while no picture exists.
    EXPECT_EQ(rig.loop->renderer().width, 1280);

    // The first frame of an enabled output makes it at the size last set.
    rig.sender.set_enabled(true);
    rig.loop->step();
    EXPECT_TRUE(rig.loop->target_sized());
    // The log's values are read with load() so that the tuple holds plain numbers, which can be
    // compared and printed.
    EXPECT_EQ(
        std::tuple(rig.target->pictures_made.load(), rig.target->width.load(), rig.target->height.load()),
        std::tuple(1, 1280, 720));
    EXPECT_EQ(rig.frames(), 1);

    // Disabled: given back; a size set meanwhile is the one made at the next enable.
    rig.sender.set_enabled(false);
    rig.loop->step();
    EXPECT_FALSE(rig.loop->target_sized());
    EXPECT_EQ(rig.target->releases, 1);
    // Applied directly, without the queue, and with a size of its own; set_frame_rate would post
    // 1280 x 720 again and the change could not be seen.
    rig.loop->apply(ndi_command::SetFrameRate{25.0, 640, 360});
    rig.loop->step();
    EXPECT_EQ(rig.target->pictures_made, 1);
    rig.sender.set_enabled(true);
    rig.clock->advance(3s);
    rig.loop->step();
    EXPECT_EQ(
        std::tuple(rig.target->pictures_made.load(), rig.target->width.load(), rig.target->height.load()),
        std::tuple(2, 640, 360));
    EXPECT_EQ(rig.frames(), 2);
}

// Destroying the loop alone leaves the rig and its fake in place, so the counts can be read
// afterwards: the sender and the runtime are each given back once.
TEST(NdiLoop, EndingDestroysTheSenderThenTheRuntime)
{
    LoopRig rig;
    rig.sender.set_enabled(true);
    rig.loop->step();
    rig.loop.reset();
    std::lock_guard lock(rig.fake->mutex);
    EXPECT_EQ(rig.fake->send_destroys, 1);
    EXPECT_EQ(rig.fake->destroys, 1);
}

// ---- the thread ----

NdiThreadConfig memory_thread(const std::shared_ptr<MemoryTargetLog>& log,
                              std::shared_ptr<const feed::LiveView> live = {})
{
    NdiThreadConfig config;
    config.live = std::move(live);
    config.library = fake_ndi_path();
    // The config carries a function that makes the target, not the target itself. The lambda holds
    // its own share of the log, so the log lives as long as the config's function does.
    config.make_target = [log]() -> Result<std::unique_ptr<NdiFrameTarget>> {
        return std::unique_ptr<NdiFrameTarget>(std::make_unique<MemoryTarget>(log));
    };
    return config;
}

// Runs the real thread on the real clock. Its first attempt fails, and the test then posts 70
// texts and a full restart during the five-second wait. The restart can return within the limit
// because the thread goes on taking commands while it waits.
TEST(NdiThread, AnApplyBehindManyTrackChangesReturnsWhileInitialisationFails)
{
    FakeRuntime fake;
    // A number of failures no run will reach, so initialisation keeps failing until the test sets
    // the count to 0.
    fake->reset(1'000'000);
    auto log = std::make_shared<MemoryTargetLog>();
    auto slot = std::make_shared<SharedNdiOutput>();
    store_ndi_output(*slot, start_ndi_output(memory_thread(log)));
    NdiService service(slot);
    Settings settings;
    settings.ndi_enabled = true;
    settings.ndi_frame_rate = 25.0;
    restart(service, settings);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(fake->mutex);
        return fake->initialise_calls == 1;
    }));
    {
        // The slot is read under a shared lock, released at the end of the block before the
        // restart and the later stores use the slot.
        std::shared_lock lock(slot->mutex);
        for (std::size_t i = 0; i < 70; ++i) {
            slot->output->set_track_text(i % 6, "title " + std::to_string(i), "artist");
        }
    }
    const auto started = std::chrono::steady_clock::now();
    settings.ndi_frame_rate = 50.0;
    restart(service, settings);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kSettingsPostLimit);
    {
        std::lock_guard lock(fake->mutex);
        fake->fail_initialise = 0;
    }
    // The retry (5 s after the first attempt) brings the runtime up with the latest rate.
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard lock(fake->mutex);
            return !fake->frames.empty();
        },
        8s));
    {
        std::lock_guard lock(fake->mutex);
        // 50.0 from the second restart, in thousandths. The 25.0 posted first must not show in any
        // frame, not even the first.
        EXPECT_EQ(fake->frames.front().frame_rate_n, 50000);
        EXPECT_EQ(fake->frames.front().xres, 1280);
    }
    // Emptying the slot releases the last sender. The counts are read right after it with no
    // waiting, so the store has to return after the thread has finished its clean-up.
    store_ndi_output(*slot, nullptr);
    std::lock_guard lock(fake->mutex);
    EXPECT_EQ(fake->send_destroys, 1);
    EXPECT_EQ(fake->destroys, 1);
}

// Follows two threads through one slot. The checks after each store use exact counts without
// eventually(), which makes the hand-over synchronous: the first thread's sender and runtime are
// gone once the second is in place.
TEST(NdiThread, ReleasingTheLastHandleEndsTheThreadAndAReplacementRetiresTheFirst)
{
    FakeRuntime fake;
    auto log = std::make_shared<MemoryTargetLog>();
    SharedNdiOutput slot;
    store_ndi_output(slot, start_ndi_output(memory_thread(log)));
    slot.output->set_enabled(true);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(fake->mutex);
        return fake->frame_count > 0;
    }));
    // A second set-up: the first thread destroys its sender and runtime before the slot is free.
    store_ndi_output(slot, start_ndi_output(memory_thread(log)));
    {
        std::lock_guard lock(fake->mutex);
        EXPECT_EQ(fake->send_destroys, 1);
        EXPECT_EQ(fake->destroys, 1);
    }
    // The new thread starts disabled and inherits nothing from the one it replaced, so it has to
    // be enabled itself.
    slot.output->set_enabled(true);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(fake->mutex);
        return fake->send_creates == 2;
    }));
    const auto started = std::chrono::steady_clock::now();
    store_ndi_output(slot, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    std::lock_guard lock(fake->mutex);
    EXPECT_EQ(fake->send_destroys, 2);
    EXPECT_EQ(fake->destroys, 2);
}

TEST(NdiThread, AFailureGoesToThePanicHookAndEndsOnlyTheThread)
{
    FakeRuntime fake;
    auto log = std::make_shared<MemoryTargetLog>();
    std::mutex mutex;
    std::vector<std::string> panics;
    // The hook is called from the NDI thread, hence the mutex. It refers to locals of this test,
    // so it has to be taken back before they go out of scope.
    set_panic_hook([&](const PanicInfo& info) {
        std::lock_guard lock(mutex);
        panics.push_back(info.message);
    });
    auto output = start_ndi_output(memory_thread(log));
    // Set before enabling: a disabled output makes no picture, so the failure waits for the first
    // enabled pass.
    log->fail_next = true;
    output->set_enabled(true);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return !panics.empty();
    }));
    (void)take_panic_hook();
    EXPECT_EQ(panics.front(), "Failed to run the NDI output: a GL error in the test");
    {
        std::lock_guard lock(fake->mutex);
        // Read as soon as the panic message has arrived, without further waiting, so the runtime
        // has to be destroyed before the hook is called.
        EXPECT_EQ(fake->destroys, 1); // the runtime went with the thread
    }
    // Posts now return at once, without a line.
    auto logs = ndi_capture();
    const auto started = std::chrono::steady_clock::now();
    // Twice the capacity of settings posts, each with a track post. If the ended thread had left
    // its queue open, it would fill, the settings posts would wait out their limit and warnings
    // would be logged.
    for (std::size_t i = 0; i < 2 * kNdiQueueCapacity; ++i) {
        output->set_window_seconds(5.0);
        output->load_waveform(0, "k");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_TRUE(logs.lines().empty());
}

// When the target cannot be made, the thread logs the reason and ends without touching the
// runtime: no initialise call is counted although the output is enabled afterwards. Posting to it
// and releasing it must still return.
TEST(NdiThread, WithoutADrawingTargetNothingIsSentAndPostsReturn)
{
    FakeRuntime fake;
    auto logs = ndi_capture();
    NdiThreadConfig config;
    config.library = fake_ndi_path();
    config.make_target = []() -> Result<std::unique_ptr<NdiFrameTarget>> { return make_error("no GL here"); };
    auto output = start_ndi_output(std::move(config));
    ASSERT_TRUE(
        eventually([&] { return logs.count_containing("Failed to start the NDI output: no GL here") > 0; }));
    output->set_enabled(true);
    output.reset();
    std::lock_guard lock(fake->mutex);
    EXPECT_EQ(fake->initialise_calls, 0);
}

} // namespace
} // namespace qm::ndi::test
