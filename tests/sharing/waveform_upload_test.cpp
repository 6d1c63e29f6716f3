// The waveform upload without sockets: the 57-byte header, the outcome table with its log lines, the
// retry delays, and the task against a node the test scripts on a manual clock (an early status, the
// pieces and pauses, the empty file, silence, a closing node, a stalled piece, the generation).
#include "sharing/waveform_upload.hpp"

#include "io/clock.hpp"
#include "sharing/fake_upload_connection.hpp"
#include "support/asio_run.hpp"
#include "support/log_capture.hpp"
#include "util/text.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace qm::sharing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Level = spdlog::level::level_enum;

// All bytes are `fill`, so title, size and fill decide the key, while `seq` has no part in it.
WaveformRecord record(const std::string& title, std::size_t size, std::uint64_t seq = 1,
                      std::uint8_t fill = 7)
{
    return make_scanned_waveform(compute_md5_hex(title), std::vector<std::uint8_t>(size, fill), 100.0, seq);
}

TEST(UploadHeader, LayoutAndTheLengthFieldsLimit)
{
    const auto r = record("track", 40000);
    const auto header = encode_upload_header(*r);
    ASSERT_TRUE(header);
    // The layout checked here is four letters, a byte of value 1, the md5 digest at 5 to 20, the
    // SHA-256 at 21 to 52 and the length at 53 to 56, low byte first. 40000 is 0x9C40, so the
    // length bytes are 0x40, 0x9C, 0, 0.
    EXPECT_EQ(std::string(header->begin(), header->begin() + 4), "RWF1");
    EXPECT_EQ((*header)[4], 1);
    EXPECT_TRUE(std::equal(r->md5_digest.begin(), r->md5_digest.end(), header->begin() + 5));
    EXPECT_TRUE(std::equal(r->sha256.begin(), r->sha256.end(), header->begin() + 21));
    EXPECT_EQ((*header)[53], 40000 & 0xff);
    EXPECT_EQ((*header)[54], 40000 >> 8);
    EXPECT_EQ((*header)[55], 0);
    EXPECT_EQ((*header)[56], 0);

    // A length the field cannot hold is refused, never cut to 32 bits.
    EXPECT_TRUE(encode_upload_header(r->md5_digest, r->sha256, 0xFFFFFFFFull));
    // Cut to 32 bits this length would become 0, which the next line shows to be a valid length:
    // the node would take the file for an empty one.
    EXPECT_FALSE(encode_upload_header(r->md5_digest, r->sha256, 0x100000000ull));
    EXPECT_TRUE(encode_upload_header(r->md5_digest, r->sha256, 0)) << "0 bytes is a length";
}

TEST(UploadRetryDelay, DoublesToAMinuteAndASuccessStartsAgain)
{
    UploadState state;
    const WaveformKey key{"m", "r"};
    // An hour past the clock's epoch, so that a time left at its default value can't pass for one
    // computed from `t0`.
    const auto t0 = io::Clock::time_point{} + 1h;
    std::vector<long> delays;
    for (int i = 0; i < 8; ++i) {
        delays.push_back(std::chrono::duration_cast<std::chrono::seconds>(
                             next_upload_retry_delay(key, state.backoff, state.retry_at, t0))
                             .count());
    }
    // The seventh delay would be 64 s and is held at 60. The retry time is stored along with it,
    // counted from the `now` passed in.
    EXPECT_EQ(delays, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60}));
    EXPECT_EQ(state.retry_at[key], t0 + 60s);

    const auto r = record("t", 10);
    const WaveformKey rkey{r->md5, r->rev};
    (void)next_upload_retry_delay(rkey, state.backoff, state.retry_at, t0);
    (void)next_upload_retry_delay(rkey, state.backoff, state.retry_at, t0);
    // Two failures came before, so the next delay would be 4 s. The stored status clears the
    // backoff, and the delay below is 1 s again.
    const auto step = handle_upload_outcome(state, *r, UploadOutcome::of_status(0), false, t0, "a");
    EXPECT_TRUE(step.report);
    EXPECT_EQ(next_upload_retry_delay(rkey, state.backoff, state.retry_at, t0), io::Clock::duration(1s));
}

TEST(UploadOutcomeTable, EachOutcomeItsLineAndItsEffect)
{
    const auto r = record("track", 1234);
    const WaveformKey key{r->md5, r->rev};
    const auto t = io::Clock::time_point{} + 1h;
    const std::string a = "127.0.0.5:443";
    const std::string p = "skerrowlane " + a + ": ";

    // One outcome and everything it should do: the log line (nullopt means nothing is logged),
    // whether the key is reported as held, whether the task ends, and what happens to this
    // waveform or to the whole connection.
    struct Case
    {
        UploadOutcome outcome;
        bool closed;
        std::optional<std::pair<Level, std::string>> line;
        bool report;
        bool end;
        // Given up shows as an entry in `retry_at` without a time, unlike a waveform that waits,
        // whose entry has one.
        bool given_up;
        // A pause holds back all waveforms on this connection for 600 s, where a retry time delays
        // one.
        bool paused;
        std::optional<io::Clock::time_point> retry;
    };
    // The outcomes fall into five groups. Statuses 0 and 1 report the waveform as held; 17, 19 and
    // unknown ones give up on it; 18 and silence pause the connection; 20 and a failed stream
    // retry after 1 s; a closed connection ends the task without a line.
    const std::vector<Case> cases = {
        {UploadOutcome::of_status(0),
         false,
         std::pair{Level::info, p + "uploaded waveform " + r->md5 + " rev " + r->rev + " (1234 B)"},
         true,
         false,
         false,
         false,
         {}},
        {UploadOutcome::of_status(1),
         false,
         std::pair{Level::debug, p + "already has waveform " + r->md5 + " rev " + r->rev},
         true,
         false,
         false,
         false,
         {}},
        {UploadOutcome::of_status(17),
         false,
         std::pair{Level::warn, p + "waveform " + r->md5 + " is too large to upload (1234 B)"},
         false,
         false,
         true,
         false,
         {}},
        {UploadOutcome::of_status(18),
         false,
         std::pair{Level::warn, p + "the room's daily upload quota is used up; trying again in 10 min"},
         false,
         false,
         false,
         true,
         {}},
        {UploadOutcome::of_status(19),
         false,
         std::pair{Level::err, p + "the server called the waveform upload malformed (a bug)"},
         false,
         false,
         true,
         false,
         {}},
        {UploadOutcome::of_status(20), false,
         std::pair{Level::warn, p + "server storage error for waveform " + r->md5 + "; retrying in 1s"},
         false, false, false, false, t + 1s},
        {UploadOutcome::of_status(21),
         false,
         std::pair{Level::warn, p + "unknown waveform upload status 0x15"},
         false,
         false,
         true,
         false,
         {}},
        {UploadOutcome::of_status(7),
         false,
         std::pair{Level::warn, p + "unknown waveform upload status 0x07"},
         false,
         false,
         true,
         false,
         {}},
        {UploadOutcome::none(),
         false,
         std::pair{Level::info, p + "node doesn't take waveforms; trying again in 10 min"},
         false,
         false,
         false,
         true,
         {}},
        {UploadOutcome::failed("stream reset by the node with code 3"), false,
         std::pair{Level::debug,
                   p + "waveform upload failed (stream reset by the node with code 3); retrying in 1s"},
         false, false, false, false, t + 1s},
        {UploadOutcome::failed("connection closed"), true, std::nullopt, false, true, false, false, {}},
    };
    for (const auto& c : cases) {
        // A fresh state per case, so no backoff or pause carries over and a first retry comes
        // after 1 s.
        UploadState state;
        const auto step = handle_upload_outcome(state, *r, c.outcome, c.closed, t, a);
        const std::string what = c.line ? c.line->second : "closed";
        EXPECT_EQ(step.line, c.line) << what;
        EXPECT_EQ(step.report, c.report) << what;
        EXPECT_EQ(step.end, c.end) << what;
        // Done and reported go together: what a node is said to hold is also what isn't offered to
        // it again.
        EXPECT_EQ(state.done.contains(key), c.report) << what;
        const auto retry = state.retry_at.find(key);
        // The entry must exist and hold no time. A missing entry would mean that the waveform may
        // be sent now.
        EXPECT_EQ(retry != state.retry_at.end() && !retry->second, c.given_up) << what;
        if (c.retry) {
            ASSERT_NE(retry, state.retry_at.end()) << what;
            EXPECT_EQ(retry->second, c.retry) << what;
        }
        // Compares the exact time, so a pause of any other length counts as no pause and fails the
        // two cases that expect one.
        EXPECT_EQ(state.paused_until == std::optional(t + 600s), c.paused) << what;
    }

    // Damaged: once sent again at once, twice given up.
    UploadState state;
    auto step = handle_upload_outcome(state, *r, UploadOutcome::of_status(16), false, t, a);
    EXPECT_EQ(step.line,
              std::pair(Level::warn, p + "waveform " + r->md5 + " arrived damaged; sending it again"));
    // Picked at the same time `t`: the first damage sets neither a delay nor a pause.
    EXPECT_EQ(pick_upload(state, {r}, t), r);
    // The state remembers the first damage of this md5 and rev, which turns the same status into a
    // refusal the second time.
    step = handle_upload_outcome(state, *r, UploadOutcome::of_status(16), false, t, a);
    EXPECT_EQ(step.line, std::pair(Level::warn, p + "waveform " + r->md5 + " rev " + r->rev +
                                                    " arrived damaged twice; giving up on it"));
    EXPECT_EQ(pick_upload(state, {r}, t), nullptr);

    // Silence twice: one line, a pause each time.
    UploadState silent;
    (void)handle_upload_outcome(silent, *r, UploadOutcome::none(), false, t, a);
    // The second silence comes right when the first pause is over. The pause is renewed to t +
    // 1200 s, but the line isn't repeated.
    step = handle_upload_outcome(silent, *r, UploadOutcome::none(), false, t + 600s, a);
    EXPECT_FALSE(step.line);
    EXPECT_EQ(silent.paused_until, t + 1200s);
}

TEST(UploadPick, PausedRetryingGivenUpAndOrder)
{
    const auto a = record("a", 10, 2);
    const auto b = record("b", 10, 1);
    const auto t = io::Clock::time_point{} + 1h;
    UploadState state;
    // The order of the list decides, so a caller has to pass it newest first.
    EXPECT_EQ(pick_upload(state, {a, b}, t), a) << "earlier in the list first";
    state.retry_at[{a->md5, a->rev}] = t + 5s;
    // A waveform that waits for its retry doesn't hold up those behind it.
    EXPECT_EQ(pick_upload(state, {a, b}, t), b);
    EXPECT_EQ(upload_wake_time(state, t), t + 5s);
    state.paused_until = t + 600s;
    EXPECT_EQ(pick_upload(state, {a, b}, t + 10s), nullptr) << "a due retry waits for the pause";
    // Both times lie ahead at `t`, and the nearer one is returned even though the pause will still
    // forbid an upload then.
    EXPECT_EQ(upload_wake_time(state, t), t + 5s);
    // The retry time has passed by now and is left out. Returning it would wake the task at once
    // with nothing it may pick.
    EXPECT_EQ(upload_wake_time(state, t + 10s), t + 600s);
    // The pause ends at its exact time, not after it. The retry of `a` is long due, so the first
    // in the list is picked again.
    EXPECT_EQ(pick_upload(state, {a, b}, t + 600s), a);
}

// The task isn't started in a SetUp(), because a test first queues the node's answers. The usual
// order is answers, start(), publish(), advance(); `reported` is filled only by advance().
struct UploadTask : ::testing::Test
{
    asio::io_context io;
    io::ManualClock clock;
    std::shared_ptr<test::FakeUploadConnection> node = std::make_shared<test::FakeUploadConnection>(clock);
    std::optional<UploadList> list{std::in_place, UploadListValue{}};
    std::optional<UploadReportReceiver> reports;
    std::vector<WaveformKey> reported;
    bool ended = false;
    test::LogCapture log;

    // The task starts on the empty list. The sender goes to the task and the fixture keeps the
    // receiver, which advance() reads, so start() has to come before the first advance().
    void start()
    {
        auto [sender, receiver] = io::make_queue<WaveformKey>(io.get_executor());
        reports.emplace(std::move(receiver));
        asio::co_spawn(io, upload_waveform(node, list->reader(), std::move(sender), clock),
                       [this](std::exception_ptr) { ended = true; });
        test::settle(io);
    }
    // Keeps the generation as it is, so a new list alone doesn't make the task offer again what is
    // done.
    void publish(std::vector<WaveformRecord> records)
    {
        list->publish(UploadListValue{std::move(records), list->value().generation});
        test::settle(io);
    }
    void next_generation()
    {
        // Keeps the records and raises the number only, so whatever the task sends afterwards is
        // due to the generation.
        auto value = list->value();
        ++value.generation;
        list->publish(std::move(value));
        test::settle(io);
    }
    void advance(io::Clock::duration by, io::Clock::duration step = 5ms)
    {
        // The 5 ms step divides both the 500 ms window and the 25 ms pauses, so the times the node
        // notes are exact. Tests that wait for minutes use larger steps and check counts instead
        // of times.
        for (io::Clock::duration done{}; done < by; done += step) {
            clock.advance(step);
            test::settle(io);
        }
        while (auto r = reports->try_receive()) {
            reported.push_back(*r);
        }
    }
};

TEST_F(UploadTask, AnEarlyStatusSendsNoBodyAndResetsTheStream)
{
    node->answers.push_back(test::NodeAnswer::early(1));
    const auto r = record("held", 40000);
    start();
    publish({r});
    // 100 ms is well inside the 500 ms window, so the status arrives before any of the body may go
    // out.
    advance(100ms);
    ASSERT_EQ(node->streams.size(), 1u);
    EXPECT_EQ(node->streams[0].header.size(), kUploadHeaderSize);
    EXPECT_EQ(node->streams[0].body_bytes, 0u);
    // The stream is reset, with code 0, rather than finished, as the header has promised 40000
    // bytes that won't follow.
    EXPECT_EQ(node->streams[0].reset_code, 0u);
    EXPECT_EQ(reported, (std::vector<WaveformKey>{{r->md5, r->rev}}));
    EXPECT_EQ(log.count("debug skerrowlane 127.0.0.5:443: already has waveform " + r->md5 + " rev " + r->rev),
              1u);
    advance(2s);
    EXPECT_EQ(node->streams.size(), 1u) << "done until the generation changes";
}

TEST_F(UploadTask, TheBodyGoesInPiecesWithPausesThenTheStatus)
{
    const auto r = record("body", 40000);
    start();
    publish({r});
    advance(2s);
    ASSERT_EQ(node->streams.size(), 1u);
    const auto& s = node->streams[0];
    // 40000 is 16384 + 16384 + 7232; the last piece is whatever is left.
    EXPECT_EQ(s.pieces, (std::vector<std::size_t>{16384, 16384, 7232}));
    ASSERT_EQ(s.piece_times.size(), 3u);
    // Counted from the opening, the pieces go at 500, 525 and 550 ms and the stream is finished at
    // 575 ms.
    EXPECT_EQ(s.piece_times[0] - s.opened_at, 500ms) << "after the early status window";
    EXPECT_EQ(s.piece_times[1] - s.piece_times[0], 25ms);
    EXPECT_EQ(*s.finished_at - s.piece_times[2], 25ms) << "a pause after the last piece too";
    EXPECT_FALSE(s.reset_code);
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(log.count("info skerrowlane 127.0.0.5:443: uploaded waveform " + r->md5 + " rev " + r->rev +
                        " (40000 B)"),
              1u);
}

TEST_F(UploadTask, AnEmptyFileFinishesAfterTheEarlyWindow)
{
    const auto r = record("empty", 0);
    start();
    publish({r});
    advance(1s);
    ASSERT_EQ(node->streams.size(), 1u);
    EXPECT_TRUE(node->streams[0].pieces.empty());
    EXPECT_EQ(node->streams[0].header[53], 0);
    // The stream is finished as soon as the window closes. No piece is sent, so there is no 25 ms
    // pause either.
    EXPECT_EQ(*node->streams[0].finished_at - node->streams[0].opened_at, 500ms);
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(UploadTask, SilencePausesTenMinutesLoggedOnce)
{
    // Sets the answer for all streams, so the second offer after the pause meets silence as well.
    node->default_answer = test::NodeAnswer::silent();
    const auto r = record("silent", 100);
    start();
    publish({r});
    advance(11s, 50ms);
    ASSERT_EQ(node->streams.size(), 1u);
    EXPECT_EQ(
        log.count("info skerrowlane 127.0.0.5:443: node doesn't take waveforms; trying again in 10 min"), 1u);
    // 591 s have now passed and the pause, begun during the first 11 s, still runs. The next 40 s
    // reach 631 s, beyond its end.
    advance(580s, 1s);
    EXPECT_EQ(node->streams.size(), 1u);
    advance(40s, 1s);
    EXPECT_EQ(node->streams.size(), 2u) << "offered again after the pause";
    // Long enough for the second silence to be noticed too. It starts another pause but adds no
    // line.
    advance(20s, 50ms);
    EXPECT_EQ(log.count_containing("node doesn't take waveforms"), 1u);
    EXPECT_FALSE(ended);
}

TEST_F(UploadTask, ANodeClosingMidUploadEndsTheTaskWithoutALine)
{
    node->answers.push_back(test::NodeAnswer::closes(1));
    start();
    publish({record("closing", 40000)});
    advance(2s);
    EXPECT_TRUE(ended);
    EXPECT_EQ(log.count_starting("debug skerrowlane 127.0.0.5"), 0u);
    // No line at any level mentions the node, not even a failed upload or a retry: its closing is
    // an ordinary end.
    EXPECT_EQ(log.count_containing("skerrowlane 127.0.0.5:443"), 0u);
}

TEST_F(UploadTask, AStalledPieceEndsAtItsLimitAndPauses)
{
    node->answers.push_back(test::NodeAnswer::stalls(1));
    start();
    publish({record("stalled", 40000)});
    // At 19 s the piece is still being waited for, and by 21 s the wait has ended, so its limit
    // lies between the two.
    advance(19s, 100ms);
    EXPECT_EQ(log.count_containing("node doesn't take waveforms"), 0u);
    advance(2s, 100ms);
    ASSERT_EQ(node->streams.size(), 1u);
    // The body is incomplete, so the stream must be reset and not finished. The outcome then
    // counts as silence, with the same line and pause.
    EXPECT_EQ(node->streams[0].reset_code, 0u);
    EXPECT_FALSE(node->streams[0].finished);
    EXPECT_EQ(log.count_containing("node doesn't take waveforms"), 1u);
}

TEST_F(UploadTask, FailuresBackOffAndAWriteErrorsStatusCounts)
{
    // A failed write whose status follows: the status (stored) counts, not the error.
    node->answers.push_back(test::NodeAnswer::write_fails(0, 0));
    // Then the node ends its half without a byte, twice.
    node->answers.push_back(test::NodeAnswer::ends_without_a_byte());
    node->answers.push_back(test::NodeAnswer::ends_without_a_byte());
    const auto first = record("first", 100, 2);
    const auto second = record("second", 100, 1);
    start();
    publish({first, second});
    // Within these 2 s `first` is stored, then `second` is tried and fails once. `first` goes
    // ahead because it stands earlier in the list.
    advance(2s);
    EXPECT_EQ(reported, (std::vector<WaveformKey>{{first->md5, first->rev}}));
    EXPECT_EQ(
        log.count("debug skerrowlane 127.0.0.5:443: waveform upload failed (end of stream); retrying in 1s"),
        1u);
    // The retry after 1 s fails in the same way and the delay doubles to 2 s.
    advance(2s);
    EXPECT_EQ(
        log.count("debug skerrowlane 127.0.0.5:443: waveform upload failed (end of stream); retrying in 2s"),
        1u);
    // The queued answers are used up, so the third try gets the node's default answer and `second`
    // is reported too.
    advance(3s);
    EXPECT_EQ(reported.size(), 2u);
}

TEST_F(UploadTask, AGenerationChangeClearsOnlyWhatWasDone)
{
    node->answers.push_back(test::NodeAnswer::early(0));  // held: offered again after the generation
    node->answers.push_back(test::NodeAnswer::early(17)); // too large: never again
    node->answers.push_back(test::NodeAnswer::early(20)); // storage error: waits its 1 s, then 2 s
    const auto done = record("done", 10, 3);
    const auto refused = record("refused", 10, 2);
    const auto waiting = record("waiting", 10, 1);
    start();
    publish({done, refused, waiting});
    advance(100ms);
    // An early status cuts the window short, so three uploads in a row fit into 100 ms.
    ASSERT_EQ(node->streams.size(), 3u);
    // Queued before the generation changes, because next_generation() already lets the task run
    // and open the next stream.
    node->answers.push_back(test::NodeAnswer::early(1));
    next_generation();
    advance(100ms);
    ASSERT_EQ(node->streams.size(), 4u) << "only the done one, at once";
    const auto header = *encode_upload_header(*done);
    // The header holds both digests and thus identifies the waveform: this is `done` again and not
    // one of the others.
    EXPECT_EQ(node->streams[3].header, std::vector<std::uint8_t>(header.begin(), header.end()));
    // The new generation neither shortened the retry time of `waiting` nor lifted the refusal, so
    // one more stream opens and not two.
    advance(3s);
    EXPECT_EQ(node->streams.size(), 5u) << "the waiting one after its 1 s, the refused one never";
    const auto waiting_header = *encode_upload_header(*waiting);
    EXPECT_EQ(node->streams[4].header,
              std::vector<std::uint8_t>(waiting_header.begin(), waiting_header.end()));
}

} // namespace
} // namespace qm::sharing
