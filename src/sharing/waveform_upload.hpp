// The waveform upload to one node: one task per path, one attempt at a time on a stream of its own (the
// 57-byte header, an early status, the paced body, the final status), and what each outcome does to the
// task's state: confirmed waveforms reported to the announce, failures retried with back-off, refused
// ones given up, all uploads to the node paused when it takes none or the room's quota is spent.
#pragma once

#include "io/clock.hpp"
#include "sharing/path_link.hpp"
#include "sharing/waveform_announce.hpp"
#include "sharing/waveform_scan.hpp"
#include "util/result.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <spdlog/common.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace qm::sharing {

inline constexpr std::size_t kUploadHeaderSize = 57;
inline constexpr std::uint8_t kUploadFormatVersion = 1;
inline constexpr std::size_t kUploadPieceBytes = 16384;
inline constexpr auto kUploadPiecePause = std::chrono::milliseconds(25);
inline constexpr auto kUploadPieceLimit = std::chrono::seconds(20);
inline constexpr auto kUploadEarlyStatus = std::chrono::milliseconds(500);
inline constexpr auto kUploadWriteErrorStatus = std::chrono::seconds(1);
inline constexpr auto kUploadFinalStatus = std::chrono::seconds(10);
inline constexpr auto kUploadPause = std::chrono::seconds(600);
inline constexpr auto kUploadFirstRetry = std::chrono::seconds(1);
inline constexpr auto kUploadRetryCap = std::chrono::seconds(60);

// Node statuses.
inline constexpr std::uint8_t kUploadStored = 0;
inline constexpr std::uint8_t kUploadAlreadyHeld = 1;
inline constexpr std::uint8_t kUploadDamaged = 16;
inline constexpr std::uint8_t kUploadTooLarge = 17;
inline constexpr std::uint8_t kUploadQuotaUsed = 18;
inline constexpr std::uint8_t kUploadMalformed = 19;
inline constexpr std::uint8_t kUploadStorageError = 20;

// "RWF1", version 1, the raw track key, the SHA-256, the length (u32 little-endian); none for a
// waveform longer than the length field can say. Thread-safe: yes.
std::optional<std::array<std::uint8_t, kUploadHeaderSize>>
encode_upload_header(const ScannedWaveform& waveform);
std::optional<std::array<std::uint8_t, kUploadHeaderSize>>
encode_upload_header(const std::array<std::uint8_t, 16>& md5_digest,
                     const std::array<std::uint8_t, 32>& sha256, std::uint64_t length);

// One upload stream as the task uses it. Thread-safe: no (the network thread's).
class UploadStream
{
  public:
    virtual ~UploadStream() = default;
    // Waits until every byte is sent; cancellable.
    virtual boost::asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> data) = 0;
    virtual Result<void> finish() = 0;
    virtual void reset(std::uint64_t code) = 0;
    // The node's next byte; an error at `deadline` ("timed out"), at its end or on a transport error.
    virtual boost::asio::awaitable<Result<std::uint8_t>> read_byte(io::Clock::time_point deadline) = 0;
};

// A path's connection as the upload task uses it. Thread-safe: no.
class UploadConnection
{
  public:
    virtual ~UploadConnection() = default;
    virtual boost::asio::ip::udp::endpoint remote_address() const = 0;
    virtual bool closed() const = 0;
    // Waits for stream credit without a limit; an error once the connection cannot open one.
    virtual boost::asio::awaitable<Result<std::unique_ptr<UploadStream>>> open_stream() = 0;
    virtual boost::asio::awaitable<void> wait_closed() = 0;
};

// The upload connection over a path's QUIC connection; none for a link without one.
std::shared_ptr<UploadConnection> quic_upload_connection(std::shared_ptr<PathLink> link);

// How one attempt ended.
struct UploadOutcome
{
    enum class Kind
    {
        status,    // the node's one-byte answer
        no_status, // nothing in time
        failure,   // a transport error, or the node ended its half without a byte
    };
    Kind kind = Kind::failure;
    std::uint8_t status = 0;
    std::string error;

    static UploadOutcome of_status(std::uint8_t s) { return {Kind::status, s, {}}; }
    static UploadOutcome none() { return {Kind::no_status, 0, {}}; }
    static UploadOutcome failed(std::string e) { return {Kind::failure, 0, std::move(e)}; }
};

// One attempt on a new stream: header, up to 500 ms for an early status, the body in 16 KiB pieces with
// 25 ms pauses (20 s a piece), finish, up to 10 s for the status. The stream goes with the attempt.
boost::asio::awaitable<UploadOutcome> upload_attempt(UploadConnection& connection,
                                                     const ScannedWaveform& waveform, io::Clock& clock);

// What a task knows about its node; none of it outlives the task.
struct UploadState
{
    std::set<WaveformKey> done;
    // A time before which the key is not offered; none: given up.
    std::map<WaveformKey, std::optional<io::Clock::time_point>> retry_at;
    std::map<WaveformKey, io::Clock::duration> backoff;
    std::set<WaveformKey> damaged_once;
    std::optional<io::Clock::time_point> paused_until;
    bool no_waveforms_logged = false;
    std::uint64_t last_generation = 0;
};

// The delay before `key` is tried again (1 s, then twice the last, at most 60 s), recorded with its
// retry time `now` + the delay. Thread-safe: no.
io::Clock::duration
next_upload_retry_delay(const WaveformKey& key, std::map<WaveformKey, io::Clock::duration>& backoff,
                        std::map<WaveformKey, std::optional<io::Clock::time_point>>& retry_at,
                        io::Clock::time_point now);

// What an outcome comes to: the log line (if any), whether the key goes on the report queue, whether
// the task ends.
struct UploadStep
{
    std::optional<std::pair<spdlog::level::level_enum, std::string>> line;
    bool report = false;
    bool end = false;
};

// The outcome table: `state` updated for `waveform`'s outcome at `now` (taken just after the attempt);
// `address` opens every line. Pure. Thread-safe: no.
UploadStep handle_upload_outcome(UploadState& state, const ScannedWaveform& waveform,
                                 const UploadOutcome& outcome, bool connection_closed,
                                 io::Clock::time_point now, std::string_view address);

// The waveform to try now: the first of `list` not done, not given up and not waiting; none while paused.
WaveformRecord pick_upload(const UploadState& state, const std::vector<WaveformRecord>& list,
                           io::Clock::time_point now);
// The next time something becomes due: the pause's end or a retry time, whichever is first after `now`.
std::optional<io::Clock::time_point> upload_wake_time(const UploadState& state, io::Clock::time_point now);

// The upload task of one path: runs until its connection closes or the upload list's writer is gone.
boost::asio::awaitable<void> upload_waveform(std::shared_ptr<UploadConnection> connection,
                                             UploadListReader uploads, UploadReportSender reports,
                                             io::Clock& clock);

} // namespace qm::sharing
