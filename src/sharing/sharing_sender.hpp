// The sharing client's sender: one run per start. It keeps the room and alternate paths up, greets each
// path that comes up, repeats the hello and the mode every 2 s, sends the fader levels when they change
// (with two resends and a 30 s keep-alive) and every live event of the feed on every path, stamped with
// the service's clock.
#pragma once

#include "io/clock.hpp"
#include "sharing/identity.hpp"
#include "sharing/path_tasks.hpp"
#include "sharing/sharing_client.hpp"
#include "sharing/sharing_messages.hpp"
#include "sharing/waveform_announce.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::sharing {

inline constexpr auto kHelloPeriod = std::chrono::seconds(2);
inline constexpr auto kOnAirTick = std::chrono::milliseconds(25);
inline constexpr auto kOnAirMinGap = std::chrono::milliseconds(100);
inline constexpr auto kOnAirFirstResend = std::chrono::milliseconds(250);
inline constexpr auto kOnAirSecondResend = std::chrono::seconds(1);
inline constexpr auto kOnAirKeepAlive = std::chrono::seconds(30);
inline constexpr auto kSenderShutdownWait = std::chrono::seconds(2);

// The service clock in 8 us ticks modulo 2^23 at client time `now_micros`: from the path with an
// estimate and the smallest bound (the earlier on a tie), else the first path; 0 without paths.
std::uint32_t compute_ts23(const PathList& paths, std::uint64_t now_micros);

// When the fader levels go out: a change at most every 100 ms, each change again after 250 ms and 1 s,
// and the last levels every 30 s while nothing changes. Thread-safe: no.
class OnAirSchedule
{
  public:
    explicit OnAirSchedule(std::uint32_t session) { state_.session = session; }

    // Takes the levels read from the levels value: none leaves everything; the first levels are a change
    // at seq 0; different levels a change at seq + 1; equal levels nothing.
    void apply_levels(const std::optional<std::vector<std::uint8_t>>& levels);
    // One 25 ms tick at `now`: true when the onair message goes out now.
    bool on_tick(io::Clock::time_point now);

    const OnAirLevels& state() const { return state_; }

  private:
    OnAirLevels state_;
    bool changed_ = false;
    std::optional<io::Clock::time_point> last_sent_;
    std::vector<io::Clock::time_point> resends_;
};

// A task that keeps the room path up (run_skerrowlane_room_path's shape); tests give their own.
using RoomPathTask = std::function<boost::asio::awaitable<void>(std::string room_host, PathList& paths,
                                                                ConnectionSender connections,
                                                                NodeList& node_writer, io::StopToken stop)>;
// A task that keeps the alternate path up (run_skerrowlane_alternate's shape).
using AlternatePathTask = std::function<boost::asio::awaitable<void>(
    std::string room_host, PathList& paths, ConnectionSender connections, NodeListReader nodes,
    io::StopToken stop)>;

// An upload task for a path that came up (upload_waveform's shape over the path's connection).
using UploadTask = std::function<boost::asio::awaitable<void>(
    std::shared_ptr<PathLink> link, UploadListReader uploads, UploadReportSender reports)>;

// The waveforms' side of a run: no scan, no announce task; no upload task, no uploads.
struct WaveformSeams
{
    ScanRunner scan;
    UtcClock utc_now;
    UploadTask upload;
};

// The real waveforms' side: scans on `worker` in `config_dir`/cache, uploads over each path's QUIC
// connection on `clock`.
WaveformSeams real_waveform_seams(boost::asio::any_io_executor worker,
                                  std::optional<std::filesystem::path> config_dir, io::Clock& clock);

// What the sender runs on besides its arguments.
struct SenderSeams
{
    io::Clock& clock;
    const ClientClock& client_clock;
    // Milliseconds since 1970-01-01T00:00:00Z, 0 before it.
    std::function<std::uint64_t()> wall_clock_ms;
    RandomBytes random;
    // This rig's sender id, loaded or created as the run starts.
    std::function<SenderId()> sender_id;
    RoomPathTask room_path;
    AlternatePathTask alternate;
    WaveformSeams waveforms = {};
};

// The real path tasks over `seams`.
RoomPathTask real_room_path_task(PathSeams seams);
AlternatePathTask real_alternate_task(PathSeams seams);
// The system clock in whole milliseconds since the epoch.
std::uint64_t system_wall_clock_ms();

// One run of the client. Ends on a stop message or when the stop queue's senders have gone, after
// waiting at most 2 s for its path tasks (those still running are left to end on the stop signal).
boost::asio::awaitable<void> run_skerrowlane_sender(SharingClientArgs args, std::string domain,
                                                    SenderSeams seams);

} // namespace qm::sharing
