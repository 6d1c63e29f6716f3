// The waveform announce task.
#include "sharing/waveform_announce.hpp"

#include "io/ticker.hpp"
#include "logging/net_log.hpp"
#include "sharing/sharing_messages.hpp"
#include "sharing/task_waits.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <random>

namespace asio = boost::asio;

namespace qm::sharing {

using log::net_log;

namespace {

// Publishes the same list under a generation one higher, so readers see a new value although no
// waveform changed. run_scan_step does the reverse: it replaces the list and keeps the generation.
void raise_generation(UploadList& uploads)
{
    UploadListValue next = uploads.value();
    ++next.generation;
    uploads.publish(std::move(next));
}

} // namespace

// Picks a moment 30 to 90 s after the next UTC midnight: r = 0 gives 00:00:30, r = 60 gives
// 00:01:30 and r = 61 wraps to 00:00:30 again. A `now` exactly at midnight yields the following
// day. Without a random source the offset is 30 s.
std::chrono::system_clock::time_point next_utc_midnight(std::chrono::system_clock::time_point now,
                                                        const RandomBytes& random)
{
    const auto today = std::chrono::floor<std::chrono::days>(now);
    const std::uint32_t r = random ? random_u32(random) : 0;
    return today + std::chrono::days(1) + std::chrono::seconds(r % 61 + 30);
}

// Lists each distinct waveform once, highest seq first. Decks holding A (seq 3), B (seq 7) and A
// (seq 9) give A9, B7: sorting before the duplicate check is what keeps the newest record of a
// digest. Decks without a waveform are skipped.
std::vector<WaveformRecord> upload_list_of(const WaveformScan& scan)
{
    std::vector<WaveformRecord> all;
    for (const auto& entry : scan.entries) {
        if (entry.waveform) {
            all.push_back(entry.waveform);
        }
    }
    // Stable, so records of equal seq stay in deck order and an unchanged scan gives the same list
    // again.
    std::stable_sort(all.begin(), all.end(),
                     [](const WaveformRecord& a, const WaveformRecord& b) { return a->seq > b->seq; });
    std::vector<WaveformRecord> list;
    for (const auto& record : all) {
        const bool seen = std::any_of(list.begin(), list.end(), [&](const WaveformRecord& kept) {
            return kept->md5_digest == record->md5_digest;
        });
        if (!seen) {
            list.push_back(record);
        }
    }
    return list;
}

std::vector<feed::AnnouncedWaveform> announce_list_of(const WaveformScan& scan,
                                                      const std::set<WaveformKey>& confirmed)
{
    std::vector<feed::AnnouncedWaveform> list;
    for (std::size_t deck = 0; deck < scan.entries.size(); ++deck) {
        const auto& record = scan.entries[deck].waveform;
        // The key holds the revision too, so a new revision of a confirmed waveform stays out
        // until it is confirmed itself. Two decks with the same waveform both get an entry, unlike
        // in upload_list_of. Deck numbers on the wire start at 1, the index at 0.
        if (record && confirmed.contains(WaveformKey{record->md5, record->rev})) {
            list.push_back({static_cast<std::uint8_t>(deck + 1), record->md5, record->rev,
                            static_cast<std::uint32_t>(record->size()), record->px_per_s});
        }
    }
    return list;
}

// Log form only: deck 1 with md5 "ab" at revision 2 and deck 3 with "cd" at revision 1 read
// "1:ab@2, 3:cd@1". An empty list gives an empty string.
std::string announce_text(const std::vector<feed::AnnouncedWaveform>& list)
{
    std::string text;
    for (const auto& entry : list) {
        if (!text.empty()) {
            text += ", ";
        }
        text += fmt::format("{}:{}@{}", entry.deck, entry.md5, entry.rev);
    }
    return text;
}

namespace {

asio::awaitable<WaveformScan> scan_here(web::DeckTitleList titles, WaveformScan previous,
                                        std::optional<std::filesystem::path> cache)
{
    co_return scan_cached_waveforms(titles, std::move(previous), cache);
}

// The scan on `worker`; the awaiting task resumes on its own executor. Plain coroutines with their
// arguments by value: nothing of a lambda's captures has to outlive the call.
asio::awaitable<WaveformScan> scan_on(asio::any_io_executor worker, web::DeckTitleList titles,
                                      WaveformScan previous, std::optional<std::filesystem::path> cache)
{
    // With an empty executor the scan runs inline and holds up the awaiting task until it is done.
    if (!worker) {
        co_return scan_cached_waveforms(titles, std::move(previous), cache);
    }
    // Made in a statement of its own: GCC 12 destroys temporaries of a co_await expression twice.
    auto task = asio::co_spawn(worker, scan_here(std::move(titles), std::move(previous), std::move(cache)),
                               asio::use_awaitable);
    co_return co_await std::move(task);
}

} // namespace

ScanRunner worker_scan_runner(asio::any_io_executor worker, std::optional<std::filesystem::path> config_dir)
{
    std::optional<std::filesystem::path> cache =
        config_dir ? std::optional(*config_dir / "cache") : std::nullopt;
    // The lambda is no coroutine itself; it copies its captures into scan_on's parameters, so a
    // pending scan doesn't depend on the runner staying alive.
    return [worker, cache](web::DeckTitleList titles, WaveformScan previous) {
        return scan_on(worker, std::move(titles), std::move(previous), cache);
    };
}

namespace {

// The four-iterator form of std::equal also compares lengths, so a list that merely extends the
// other counts as different.
bool same_announce(const std::vector<feed::AnnouncedWaveform>& a,
                   const std::vector<feed::AnnouncedWaveform>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.deck == y.deck && x.size == y.size && x.px_per_s == y.px_per_s && x.md5 == y.md5 &&
               x.rev == y.rev;
    });
}

} // namespace

// Runs until stopped, handling one ready source per pass. Scan ticks and title changes lead to
// run_scan_step, which publishes the upload list and announces the waveforms whose uploads were
// confirmed through `reports`. The other timers resend the last announcement and raise the upload
// generation. `scan`, `confirmed` and `last_announced` live in this frame and are touched by this
// task alone, so they need no lock.
asio::awaitable<void> announce_waveforms(net::LatestValue<web::DeckTitleList>::Reader titles,
                                         io::StopToken stop, const PathList& paths,
                                         std::shared_ptr<UploadList> uploads, UploadReportReceiver reports,
                                         LastAnnounceSlot slot, AnnounceSeams seams)
{
    using namespace asio::experimental::awaitable_operators;
    io::Clock& clock = seams.clock;

    WaveformScan scan;
    std::set<WaveformKey> confirmed;
    std::optional<std::vector<feed::AnnouncedWaveform>> last_announced;
    auto rollover = next_utc_midnight(seams.utc_now(), seams.random);
    bool scan_due = false;
    bool titles_open = true;
    bool reports_open = true;

    // Unlike the other two tickers, this one keeps its first tick, so the first scan doesn't wait
    // a period.
    io::SteadyTicker scan_tick(clock, kScanPeriod);
    io::SteadyTicker resend_tick(clock, kAnnounceResend);
    io::SteadyTicker retry_tick(clock, kGenerationPeriod);
    // Their first ticks come one period after the start.
    co_await resend_tick.tick();
    co_await retry_tick.tick();

    FairPick pick(seams.random ? random_u32(seams.random) : 0);

    const auto run_scan_step = [&]() -> asio::awaitable<void> {
        // Marks the titles as seen before the scan starts, so a change that arrives while it runs
        // still shows as new and brings another scan.
        const web::DeckTitleList now_titles = titles.borrow_and_update();
        std::optional<WaveformScan> result;
        try {
            // Made in a statement of its own: GCC 12 destroys temporaries of a co_await expression twice.
            auto pending = seams.scan(now_titles, scan);
            result = co_await std::move(pending);
        } catch (const std::exception& e) {
            net_log().warn("skerrowlane: waveform scan failed: {}", e.what());
        } catch (...) {
            net_log().warn("skerrowlane: waveform scan failed: unknown error");
        }
        // A failed scan keeps the previous result. The steps below still run on it, so newly
        // confirmed waveforms are announced all the same.
        if (result) {
            for (std::size_t deck = 0; deck < kScanDecks; ++deck) {
                const auto& before = scan.entries[deck].waveform;
                const auto& after = result->entries[deck].waveform;
                if (after && (!before || before->md5 != after->md5 || before->rev != after->rev)) {
                    net_log().info("skerrowlane: deck {} waveform {} rev {} ({} B)", deck + 1, after->md5,
                                   after->rev, after->size());
                }
            }
            scan = std::move(*result);
        }

        auto list = upload_list_of(scan);
        const auto& stored = uploads->value().list;
        if (list != stored) {
            uploads->publish(UploadListValue{std::move(list), uploads->value().generation});
        }

        auto announce = announce_list_of(scan, confirmed);
        // The first pass announces even an empty list, because nothing has been announced yet.
        if (!last_announced || !same_announce(*last_announced, announce)) {
            net_log().info("skerrowlane: announcing waveforms [{}]", announce_text(announce));
            auto datagram = encode_waveforms_envelope(feed::WaveformAnnounce{announce});
            if (datagram) {
                send_path_datagram(paths, *datagram);
            }
            *slot = std::move(datagram);
            // Set even when encoding gave no datagram; the slot is then empty and the resend tick
            // sends nothing until the list changes.
            last_announced = std::move(announce);
        }
        scan_due = false;
    };

    enum Source : unsigned
    {
        stop_source,
        scan_source,
        titles_source,
        report_source,
        resend_source,
        retry_source,
        source_count
    };
    // Only looks and takes nothing; the switch below consumes the chosen source. The open flags
    // matter because an ended source would otherwise count as ready on every pass.
    const auto ready = [&](unsigned source) {
        switch (source) {
        case stop_source:
            return stop.stopped();
        case scan_source:
            return scan_tick.next_deadline() <= clock.now();
        case titles_source:
            return titles_open && (titles.has_changed() || titles.writer_gone());
        case report_source:
            return reports_open && (reports.size() > 0 || reports.ended());
        case resend_source:
            return resend_tick.next_deadline() <= clock.now();
        case retry_source:
            return retry_tick.next_deadline() <= clock.now();
        default:
            return false;
        }
    };

    for (;;) {
        const std::optional<unsigned> chosen = pick.next(source_count, ready);
        if (!chosen) {
            // Wait until a source is ready without taking anything from it, then look again.
            auto titles_probe = titles;
            // Waiting on the copy leaves the change unseen in `titles`, so ready() still finds it
            // on the next pass.
            const auto next_tick = std::min(
                {scan_tick.next_deadline(), resend_tick.next_deadline(), retry_tick.next_deadline()});
            (void)co_await (stop.wait() || while_open(titles_open, titles_probe.changed()) ||
                            while_open(reports_open, reports.wait_ready()) || clock.sleep_until(next_tick));
            continue;
        }
        // Stop competes like the other sources, so another ready one may be handled first, and a
        // scan step under way is finished before stop is noticed.
        if (*chosen == stop_source) {
            break;
        }
        switch (*chosen) {
        case scan_source:
            co_await scan_tick.tick();
            scan_due = true;
            // Checked only on scan ticks, so the rollover can be noticed later than its set time.
            // The next one is computed from the current time, so a clock that jumps several days
            // ahead raises the generation once.
            if (seams.utc_now() >= rollover) {
                net_log().info("skerrowlane: past midnight UTC, uploading the waveforms again");
                raise_generation(*uploads);
                rollover = next_utc_midnight(seams.utc_now(), seams.random);
            }
            break;
        case titles_source:
            // If the writer left an unseen last value, the source stays open for this pass; the
            // scan step then reads that value and the next pass closes the source.
            if (titles.writer_gone() && !titles.has_changed()) {
                titles_open = false;
            }
            scan_due = true;
            break;
        case report_source:
            // A confirmation starts no scan; it enters the announcement at the next scan step.
            // Repeated reports change nothing in the set, and entries stay for the whole run. No
            // report here means that the senders have ended.
            if (auto report = reports.try_receive()) {
                confirmed.insert(std::move(*report));
            } else {
                reports_open = false;
            }
            break;
        case resend_source:
            co_await resend_tick.tick();
            if (*slot) {
                send_path_datagram(paths, **slot);
            }
            break;
        case retry_source:
            co_await retry_tick.tick();
            // Raises the generation without a scan, so the list and the announcement stay as they
            // are.
            raise_generation(*uploads);
            break;
        default:
            break;
        }
        if (scan_due) {
            co_await run_scan_step();
        }
    }
}

} // namespace qm::sharing
