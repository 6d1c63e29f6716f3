// The waveform announce in virtual time (a manual steady clock, a UTC clock the test sets, the scan's
// result the test gives): the first announce empty, a waveform announced only once a node holds it, the
// upload list newest first with one entry per track, the 30 s resend, the generation every 600 s and
// once after each UTC midnight, and the end on the stop signal.
#include "sharing/waveform_announce.hpp"

#include "io/clock.hpp"
#include "sharing/fake_path_link.hpp"
#include "sharing/sharing_messages.hpp"
#include "support/asio_run.hpp"
#include "support/log_capture.hpp"
#include "util/text.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace qm::sharing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using std::chrono::system_clock;

// The md5 comes from the title and the rev from the bytes. Two records of one title therefore
// share an md5, and a different `content` byte gives a new rev. `seq` is taken as passed, so the
// test decides which record counts as newer.
WaveformRecord record(const std::string& title, std::uint8_t content, std::uint64_t seq,
                      std::size_t size = 100)
{
    return make_scanned_waveform(compute_md5_hex(title), std::vector<std::uint8_t>(size, content), 100.0,
                                 seq);
}

// The list entry the announce should carry for `r`. `deck` counts from 1 while the scan's entries
// count from 0, so entries[2] is expected here as deck 3.
feed::AnnouncedWaveform announced(std::uint8_t deck, const WaveformRecord& r)
{
    return {deck, r->md5, r->rev, static_cast<std::uint32_t>(r->size()), r->px_per_s};
}

// The day is fixed, so a later call with an earlier hour moves the clock back within that same day
// and not on to the next one.
system_clock::time_point utc_at(int hours, int minutes, int seconds)
{
    using namespace std::chrono;
    return sys_days{year{2026} / 12 / 29} + hours * 1h + minutes * 1min + seconds * 1s;
}

// SetUp() starts the real task against fakes, and a test then changes `next_scan` or `utc`,
// reports keys and calls advance(). `io` is declared first and so destroyed last, after the
// channel ends and the link that were built on it.
struct Announce : ::testing::Test
{
    asio::io_context io;
    io::ManualClock clock;
    system_clock::time_point utc = utc_at(12, 0, 0);
    std::uint32_t random_value = 0; // R % 61 + 30 is the rollover's second
    net::LatestValue<web::DeckTitleList> titles{web::DeckTitleList{}};
    std::shared_ptr<test::FakePathLink> link = std::make_shared<test::FakePathLink>(io);
    // With a single path, one announce sent is one entry in the link's `sent`, which is what lets
    // sent_count() count sends.
    PathList paths{PathEntry{link, std::make_shared<PathClock>(), 1}};
    std::optional<UploadListReader> uploads;
    std::optional<UploadReportSender> reports;
    // Shared with the task, which puts the last encoded announce here. Tests read it as **slot:
    // the pointer first, then the optional, which is empty until something was announced.
    LastAnnounceSlot slot = std::make_shared<std::optional<std::vector<std::uint8_t>>>();
    // The result handed to the task at its next scan. Tests edit it in place, and nothing is
    // noticed until advance() lets that scan happen.
    WaveformScan next_scan;
    int scans = 0;
    bool ended = false;
    std::optional<io::StopSource> stop;
    test::LogCapture log;

    // The settle at the end lets the first scan and its announce finish, so a test body starts
    // with the empty announce already logged, sent and stored in the slot.
    void SetUp() override
    {
        auto [stop_source, stop_token] = io::make_stop_channel(io.get_executor());
        stop.emplace(std::move(stop_source));
        // The reader is taken first, because the list is then moved into the task. The task holds
        // the last reference, and the stop test relies on that when it expects the writer to be
        // gone.
        auto list = std::make_shared<UploadList>(UploadListValue{});
        uploads.emplace(list->reader());
        auto [report_sender, report_receiver] = io::make_queue<WaveformKey>(io.get_executor());
        reports.emplace(std::move(report_sender));
        // Both arguments are ignored: the titles and the previous scan have no influence here, and
        // the task gets a copy of `next_scan`.
        ScanRunner scan = [this](web::DeckTitleList, WaveformScan) -> asio::awaitable<WaveformScan> {
            ++scans;
            co_return next_scan;
        };
        // The UTC seam reads `utc` at the moment of the call, so a test can set the clock back or
        // forward while the task runs.
        AnnounceSeams seams{clock, [this] { return utc; },
                            [this](std::span<std::uint8_t> out) {
                                // Writes the value low byte first and repeats it after four bytes.
                                // 61 gives 61, 0, 0, 0, 61 and so on, whatever length the task
                                // asks for.
                                for (std::size_t i = 0; i < out.size(); ++i) {
                                    out[i] = static_cast<std::uint8_t>(random_value >> (8 * (i % 4)));
                                }
                            },
                            std::move(scan)};
        asio::co_spawn(io,
                       announce_waveforms(titles.reader(), std::move(stop_token), paths, std::move(list),
                                          std::move(report_receiver), slot, std::move(seams)),
                       [this](std::exception_ptr) { ended = true; });
        test::settle(io);
    }

    // Moves both clocks on in steps of `step`, letting the task run after each.
    void advance(std::chrono::seconds by, std::chrono::seconds step = 1s)
    {
        // Timers are seen at the end of a step, so a large step delays what falls inside it. A
        // `by` that is no multiple of `step` overshoots: 10 s in steps of 7 s moves the clocks 14
        // s.
        for (auto done = 0s; done < by; done += step) {
            clock.advance(step);
            utc += step;
            test::settle(io);
        }
    }
    // Plays the part of the upload side telling the task that a node holds this content. The key
    // has no seq and no deck, so it covers every record with the same md5 and rev.
    void report(const WaveformRecord& r)
    {
        (void)reports->try_send(WaveformKey{r->md5, r->rev});
        test::settle(io);
    }
    std::vector<std::uint8_t> datagram_of(std::vector<feed::AnnouncedWaveform> list)
    {
        return *encode_waveforms_envelope(feed::WaveformAnnounce{std::move(list)});
    }
    // Compares whole datagrams, so an announce with a different list doesn't count.
    std::size_t sent_count(const std::vector<std::uint8_t>& datagram) const
    {
        return static_cast<std::size_t>(std::count(link->sent.begin(), link->sent.end(), datagram));
    }
    std::uint64_t generation() const { return uploads->peek().generation; }
};

TEST_F(Announce, TheFirstScanAnnouncesAnEmptyListAndAWaveformOnlyAfterItsReport)
{
    EXPECT_EQ(log.count("info skerrowlane: announcing waveforms []"), 1u);
    EXPECT_EQ(sent_count(datagram_of({})), 1u);
    ASSERT_TRUE(slot->has_value());
    EXPECT_EQ(**slot, datagram_of({}));

    const auto first = record("track", 1, 1);
    // The waveform reaches the upload list on the next scan but must stay out of the announce: a
    // node has to hold it before it is named to others.
    next_scan.entries[2] = {"track", FileStamp{1, 2, 100}, first};
    next_scan.counter = 1;
    advance(1s);
    EXPECT_EQ(
        log.count("info skerrowlane: deck 3 waveform " + first->md5 + " rev " + first->rev + " (100 B)"), 1u);
    ASSERT_EQ(uploads->peek().list.size(), 1u);
    EXPECT_EQ(uploads->peek().list[0], first);
    EXPECT_EQ(log.count_starting("info skerrowlane: announcing waveforms"), 1u) << "not yet held by a node";

    report(first);
    advance(1s);
    EXPECT_EQ(log.count("info skerrowlane: announcing waveforms [3:" + first->md5 + "@" + first->rev + "]"),
              1u);
    EXPECT_EQ(**slot, datagram_of({announced(3, first)}));

    // A new revision: the deck leaves the announce until that revision is reported too.
    const auto second = record("track", 2, 2);
    // The title and md5 stay, the rev changes. The earlier report names the old rev and so no
    // longer covers this deck.
    next_scan.entries[2].waveform = second;
    next_scan.counter = 2;
    advance(1s);
    EXPECT_EQ(**slot, datagram_of({}));
    report(second);
    advance(1s);
    EXPECT_EQ(**slot, datagram_of({announced(3, second)}));
    // The four are the empty list, the first revision, the empty list again and the second
    // revision.
    EXPECT_EQ(log.count_starting("info skerrowlane: announcing waveforms"), 4u);

    // Nothing changes: no announce, however many scans.
    const int before = scans;
    advance(5s);
    EXPECT_GE(scans, before + 5);
    EXPECT_EQ(log.count_starting("info skerrowlane: announcing waveforms"), 4u);
}

TEST_F(Announce, UploadListNewestFirstOncePerTrackAnnouncedForEveryDeck)
{
    const auto old_a = record("a", 1, 1);
    // Same title and same bytes give the same md5 and rev as `old_a`; the seq alone tells them
    // apart, and the higher one goes on the upload list.
    const auto old_b = record("a", 1, 2); // the same track on another deck, its own record
    const auto newest = record("b", 3, 3);
    next_scan.entries[0] = {"a", FileStamp{}, old_a};
    next_scan.entries[1] = {"a", FileStamp{}, old_b};
    next_scan.entries[4] = {"b", FileStamp{}, newest};
    next_scan.counter = 3;
    advance(1s);
    const auto& list = uploads->peek().list;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], newest);
    EXPECT_EQ(list[1], old_b) << "the highest seq of the track";

    // Deck 2 is announced although `old_b` itself is not reported, because the report of `old_a`
    // carries the same md5 and rev.
    report(old_a);
    report(newest);
    advance(1s);
    EXPECT_EQ(**slot, datagram_of({announced(1, old_a), announced(2, old_b), announced(5, newest)}));

    // The same records again: the list is not replaced and its readers are not woken.
    uploads->borrow_and_update();
    advance(3s);
    EXPECT_FALSE(uploads->has_changed());
}

TEST_F(Announce, TheSlotGoesOutEvery30sAndTheGenerationRisesEvery600s)
{
    const auto empty = datagram_of({});
    ASSERT_EQ(sent_count(empty), 1u);
    advance(29s);
    EXPECT_EQ(sent_count(empty), 1u);
    advance(1s);
    EXPECT_EQ(sent_count(empty), 2u);
    advance(30s);
    EXPECT_EQ(sent_count(empty), 3u);

    EXPECT_EQ(generation(), 0u);
    // 60 s have passed already. 77 steps of 7 s bring the total to 599 s, one short of the first
    // rise; the next 7 s go past 600 s.
    advance(539s, 7s);
    EXPECT_EQ(generation(), 0u);
    advance(7s);
    EXPECT_EQ(generation(), 1u);
    advance(600s, 10s);
    EXPECT_EQ(generation(), 2u);
    EXPECT_EQ(log.count_starting("info skerrowlane: announcing waveforms"), 1u) << "no announce for it";
}

TEST_F(Announce, OneRolloverAfterMidnightUtcAndNoneWhenTheClockGoesBack)
{
    // Started at 12:00 with R = 0: the rollover is due at 00:00:30 the next day.
    ASSERT_EQ(generation(), 0u);
    // Only UTC jumps; the steady clock stays where it was. The whole test moves the steady clock
    // 271 s, well under 600 s, so a rise in the generation can come from the midnight rollover
    // alone.
    utc = utc_at(23, 59, 59);
    advance(1s);
    EXPECT_EQ(generation(), 0u);
    EXPECT_EQ(log.count("info skerrowlane: past midnight UTC, uploading the waveforms again"), 0u);
    advance(29s);
    EXPECT_EQ(generation(), 0u) << "00:00:29";
    advance(1s);
    EXPECT_EQ(generation(), 1u) << "00:00:30";
    EXPECT_EQ(log.count("info skerrowlane: past midnight UTC, uploading the waveforms again"), 1u);
    advance(120s);
    EXPECT_EQ(generation(), 1u);

    // Back before midnight and over it again: the next rollover is the following night's.
    utc = utc_at(23, 59, 0);
    advance(120s);
    EXPECT_EQ(generation(), 1u);
    EXPECT_EQ(log.count("info skerrowlane: past midnight UTC, uploading the waveforms again"), 1u);
}

TEST(NextUtcMidnight, TheSecondComesFromTheRandomNumber)
{
    const auto noon = utc_at(12, 0, 0);
    const auto fixed = [](std::uint32_t value) {
        return RandomBytes([value](std::span<std::uint8_t> out) {
            for (std::size_t i = 0; i < out.size(); ++i) {
                out[i] = static_cast<std::uint8_t>(value >> (8 * (i % 4)));
            }
        });
    };
    const auto midnight = utc_at(0, 0, 0) + std::chrono::days(1);
    // R % 61 + 30 lies between 30 and 90: 0 gives 30, 60 gives 90, and 61 wraps round to 30.
    EXPECT_EQ(next_utc_midnight(noon, fixed(0)), midnight + 30s);
    EXPECT_EQ(next_utc_midnight(noon, fixed(60)), midnight + 90s);
    EXPECT_EQ(next_utc_midnight(noon, fixed(61)), midnight + 30s);
    // At 00:00:10 that day's own 00:00:30 is still ahead, yet the result is a day later: the
    // midnight must lie after the given time.
    EXPECT_EQ(next_utc_midnight(utc_at(0, 0, 10) + std::chrono::days(1), fixed(0)),
              midnight + std::chrono::days(1) + 30s)
        << "just after midnight: the next day's";
}

// The stop must wake the task out of its waiting without any clock moving: there is no advance()
// here, just a settle.
TEST_F(Announce, TheStopEndsTheTaskAndReleasesTheUploadList)
{
    EXPECT_FALSE(ended);
    stop->request_stop();
    test::settle(io);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(uploads->writer_gone());
}

} // namespace
} // namespace qm::sharing
