// The waveform announce: the decks' scan once a second, the upload list the upload tasks take from it,
// the waveforms message naming each deck's waveform once a node holds it (kept for new paths and sent
// again every 30 s), and the upload list's generation, raised every 10 min and once after each UTC
// midnight so that every node is offered every waveform again.
#pragma once

#include "feed/codec/viewer_records.hpp"
#include "io/async_queue.hpp"
#include "io/clock.hpp"
#include "io/stop.hpp"
#include "net/manager/latest_value.hpp"
#include "sharing/identity.hpp"
#include "sharing/sharing_path.hpp"
#include "sharing/waveform_scan.hpp"
#include "web/feed_message.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qm::sharing {

inline constexpr auto kScanPeriod = std::chrono::seconds(1);
inline constexpr auto kAnnounceResend = std::chrono::seconds(30);
inline constexpr auto kGenerationPeriod = std::chrono::seconds(600);

using WaveformRecord = std::shared_ptr<const ScannedWaveform>;

// What the upload tasks upload, newest record first, one per track key; the generation rises when
// every node is to be offered every waveform again.
struct UploadListValue
{
    std::vector<WaveformRecord> list;
    std::uint64_t generation = 0;
};
using UploadList = net::LatestValue<UploadListValue>;
using UploadListReader = UploadList::Reader;

// (md5, rev) of a waveform a node holds.
using WaveformKey = std::pair<std::string, std::string>;
using UploadReportSender = io::QueueSender<WaveformKey>;
using UploadReportReceiver = io::QueueReceiver<WaveformKey>;

// The last waveforms datagram, header included, for the greeting of a new path. The network thread's.
using LastAnnounceSlot = std::shared_ptr<std::optional<std::vector<std::uint8_t>>>;

// The wall clock in UTC; tests give their own.
using UtcClock = std::function<std::chrono::system_clock::time_point()>;

// The next UTC day at 00:00:30 to 00:01:30, the second drawn from `random`. Thread-safe: yes.
std::chrono::system_clock::time_point next_utc_midnight(std::chrono::system_clock::time_point now,
                                                        const RandomBytes& random);

// The upload list of a scan: its waveforms by `seq`, highest first (deck order among equals), the first
// of each track key only. Thread-safe: yes.
std::vector<WaveformRecord> upload_list_of(const WaveformScan& scan);
// The decks whose waveform a node confirmed, in deck order. Thread-safe: yes.
std::vector<feed::AnnouncedWaveform> announce_list_of(const WaveformScan& scan,
                                                      const std::set<WaveformKey>& confirmed);
// "1:md5@rev, 2:md5@rev". Thread-safe: yes.
std::string announce_text(const std::vector<feed::AnnouncedWaveform>& list);

// Runs one scan off the network thread and resumes there; a failure is thrown at the awaiter.
using ScanRunner = std::function<boost::asio::awaitable<WaveformScan>(web::DeckTitleList, WaveformScan)>;
// The scan on `worker` (none: inline) over `config_dir`/cache (none: no folder).
ScanRunner worker_scan_runner(boost::asio::any_io_executor worker,
                              std::optional<std::filesystem::path> config_dir);

struct AnnounceSeams
{
    io::Clock& clock;
    UtcClock utc_now;
    RandomBytes random;
    ScanRunner scan;
};

// The announce task of one client run; ends on the stop signal (a running scan is finished first),
// releasing the upload list's writer.
boost::asio::awaitable<void> announce_waveforms(net::LatestValue<web::DeckTitleList>::Reader titles,
                                                io::StopToken stop, const PathList& paths,
                                                std::shared_ptr<UploadList> uploads,
                                                UploadReportReceiver reports, LastAnnounceSlot slot,
                                                AnnounceSeams seams);

} // namespace qm::sharing
