// The waveform upload task and its outcome table.
#include "sharing/waveform_upload.hpp"

#include "io/socket_address.hpp"
#include "logging/net_log.hpp"
#include "sharing/task_waits.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <utility>

namespace asio = boost::asio;

namespace qm::sharing {

using log::net_log;

namespace {

// Sends the waveforms of the upload list to one node and decides after each attempt what to do
// next. The loop in upload_waveform takes the current list, lets pick_upload choose a record, runs
// upload_attempt on a new stream and gives the result to handle_upload_outcome, which changes the
// state and returns what to log, report or end. With nothing to pick it sleeps until the list
// changes, the connection closes or upload_wake_time comes. The UploadState belongs to that one
// coroutine and needs no lock. The transport sits behind two interfaces, implemented here over a
// path's QUIC connection.
class QuicUploadStream final : public UploadStream
{
  public:
    explicit QuicUploadStream(QuicStream stream) : stream_(std::move(stream)) {}
    asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> data) override
    {
        // Hands on the inner awaitable without awaiting it, so this object and the bytes behind
        // `data` must live until the caller's wait is over.
        return stream_.write_all(data);
    }
    Result<void> finish() override
    {
        stream_.finish();
        return {};
    }
    void reset(std::uint64_t code) override { stream_.reset(code); }
    asio::awaitable<Result<std::uint8_t>> read_byte(io::Clock::time_point deadline) override
    {
        return stream_.read_byte(deadline);
    }

  private:
    QuicStream stream_;
};

class QuicUploadConnection final : public UploadConnection
{
  public:
    // Holding the link by shared_ptr keeps it alive for as long as the upload task has the
    // connection. The methods use quic() unchecked; quic_upload_connection has tested it for null
    // before building this object.
    explicit QuicUploadConnection(std::shared_ptr<PathLink> link) : link_(std::move(link)) {}
    asio::ip::udp::endpoint remote_address() const override { return link_->remote_address(); }
    bool closed() const override { return link_->quic()->closed(); }
    asio::awaitable<Result<std::unique_ptr<UploadStream>>> open_stream() override
    {
        auto stream = co_await link_->quic()->open_bidi_stream();
        if (!stream) {
            co_return make_error("connection closed");
        }
        co_return std::unique_ptr<UploadStream>(std::make_unique<QuicUploadStream>(std::move(*stream)));
    }
    asio::awaitable<void> wait_closed() override { (void)co_await link_->quic()->wait_closed(); }

  private:
    std::shared_ptr<PathLink> link_;
};

std::string seconds_text(io::Clock::duration d)
{
    return fmt::format("{}s", std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

WaveformKey key_of(const ScannedWaveform& waveform)
{
    return {waveform.md5, waveform.rev};
}

// Resets the stream on every way out of an attempt but a finished one.
struct StreamGuard
{
    UploadStream& stream;
    bool armed = true;
    // Being a destructor, this also runs when a wait inside the attempt throws or is cancelled.
    // The guard has to be declared after the object that owns the stream, so that it is destroyed
    // first and the reference is still valid here.
    ~StreamGuard()
    {
        if (armed) {
            stream.reset(0);
        }
    }
};

// Until `wake`; without one, until cancelled.
asio::awaitable<void> sleep_until_or_never(io::Clock& clock, std::optional<io::Clock::time_point> wake)
{
    // A wait without a wake time must not complete: it is one side of an `||` in the task's loop,
    // and returning at once would make that loop spin.
    if (!wake) {
        co_await never_ends();
    } else {
        co_await clock.sleep_until(*wake);
    }
}

} // namespace

std::optional<std::array<std::uint8_t, kUploadHeaderSize>>
encode_upload_header(const ScannedWaveform& waveform)
{
    return encode_upload_header(waveform.md5_digest, waveform.sha256, waveform.size());
}

std::optional<std::array<std::uint8_t, kUploadHeaderSize>>
encode_upload_header(const std::array<std::uint8_t, 16>& md5_digest,
                     const std::array<std::uint8_t, 32>& sha256, std::uint64_t length)
{
    if (length > kMaxUploadBytes) {
        return std::nullopt;
    }
    // The layout is 4 bytes of tag, 1 of version, 16 of track key, 32 of SHA-256 and 4 of length,
    // which puts the fields at 0, 4, 5, 21 and 53 and adds up to 57.
    std::array<std::uint8_t, kUploadHeaderSize> header{};
    header[0] = 'R';
    header[1] = 'W';
    header[2] = 'F';
    header[3] = '1';
    header[4] = kUploadFormatVersion;
    std::copy(md5_digest.begin(), md5_digest.end(), header.begin() + 5);
    std::copy(sha256.begin(), sha256.end(), header.begin() + 21);
    for (std::size_t i = 0; i < 4; ++i) {
        // Lowest byte first: a length of 70000 (0x11170) becomes 70 11 01 00. The check above
        // guarantees that no higher bits are lost.
        header[53 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    return header;
}

std::shared_ptr<UploadConnection> quic_upload_connection(std::shared_ptr<PathLink> link)
{
    if (!link || link->quic() == nullptr) {
        return nullptr;
    }
    return std::make_shared<QuicUploadConnection>(std::move(link));
}

asio::awaitable<UploadOutcome> upload_attempt(UploadConnection& connection, const ScannedWaveform& waveform,
                                              io::Clock& clock)
{
    using namespace asio::experimental::awaitable_operators;
    const auto header = encode_upload_header(waveform);
    if (!header) {
        // The scan keeps such files out; a length the field cannot hold is never sent.
        co_return UploadOutcome::failed("waveform too large for the upload header");
    }
    auto opened = co_await connection.open_stream();
    if (!opened) {
        co_return UploadOutcome::failed(opened.error());
    }
    UploadStream& stream = **opened;
    StreamGuard guard{stream};

    if (auto written = co_await stream.write_all(*header); !written) {
        co_return UploadOutcome::failed(written.error());
    }
    // The header alone carries the key and the hash, so a node that already holds the waveform, or
    // refuses it, can answer before any of the body is sent. Silence for 500 ms is the normal case
    // and means go on; it is told from a real error only by the text "timed out", so that text is
    // part of read_byte's contract.
    const auto early = co_await stream.read_byte(clock.now() + kUploadEarlyStatus);
    if (early) {
        co_return UploadOutcome::of_status(*early);
    }
    if (early.error() != "timed out") {
        co_return UploadOutcome::failed(early.error());
    }

    const std::span<const std::uint8_t> body = *waveform.data;
    // A body of 40000 bytes goes out as pieces of 16384, 16384 and 7232. With at least 25 ms of
    // pause after each, at most 40 pieces a second leave, about 640 KiB/s, which leaves room on
    // the path for other traffic. An empty body skips the loop and goes straight to finish.
    for (std::size_t at = 0; at < body.size(); at += kUploadPieceBytes) {
        const auto piece = body.subspan(at, std::min(kUploadPieceBytes, body.size() - at));
        // Whichever side ends first cancels the other, and index 1 means the 20 s ran out. A node
        // that stops reading therefore counts as giving no status, which pauses all uploads to it,
        // and not as a failure with a short retry.
        auto written = co_await (stream.write_all(piece) || clock.sleep_for(kUploadPieceLimit));
        if (written.index() == 1) {
            co_return UploadOutcome::none();
        }
        if (auto& result = std::get<0>(written); !result) {
            // A failed write can mean that the node has answered and stopped reading. Its status,
            // if one arrives within a second, says more than the write error: a used-up quota met
            // in mid-body then pauses the task instead of starting a 1 s retry.
            const auto status = co_await stream.read_byte(clock.now() + kUploadWriteErrorStatus);
            if (status) {
                co_return UploadOutcome::of_status(*status);
            }
            co_return UploadOutcome::failed(result.error());
        }
        co_await clock.sleep_for(kUploadPiecePause);
    }

    if (auto finished = stream.finish(); !finished) {
        co_return UploadOutcome::failed(finished.error());
    }
    const auto status = co_await stream.read_byte(clock.now() + kUploadFinalStatus);
    if (status) {
        // Only a status received after finish disarms the guard. An early status, a timeout or an
        // error leaves it armed, and the stream is reset on return.
        guard.armed = false;
        co_return UploadOutcome::of_status(*status);
    }
    if (status.error() == "timed out") {
        co_return UploadOutcome::none();
    }
    co_return UploadOutcome::failed(status.error());
}

io::Clock::duration
next_upload_retry_delay(const WaveformKey& key, std::map<WaveformKey, io::Clock::duration>& backoff,
                        std::map<WaveformKey, std::optional<io::Clock::time_point>>& retry_at,
                        io::Clock::time_point now)
{
    // The map holds the delay for the next failure, not the last one used. A new key waits 1 s and
    // stores 2 s; the following waits are 2, 4, 8, 16 and 32 s, then 64 is cut to 60 and it stays
    // there. Confirming the key erases the entry, which starts the series again at 1 s.
    const auto found = backoff.find(key);
    const io::Clock::duration current = found != backoff.end() ? found->second : kUploadFirstRetry;
    const io::Clock::duration doubled = current * 2;
    backoff[key] = doubled > kUploadRetryCap ? io::Clock::duration(kUploadRetryCap) : doubled;
    retry_at[key] = now + current;
    return current;
}

UploadStep handle_upload_outcome(UploadState& state, const ScannedWaveform& waveform,
                                 const UploadOutcome& outcome, bool connection_closed,
                                 io::Clock::time_point now, std::string_view address)
{
    using spdlog::level::level_enum;
    const WaveformKey key = key_of(waveform);
    UploadStep step;
    const auto line = [&](level_enum level, std::string text) { step.line.emplace(level, std::move(text)); };
    // An entry without a time blocks the key for the rest of the task, since a raised generation
    // clears only `done`. A changed file has another rev and so another key, and is tried afresh.
    const auto give_up = [&] { state.retry_at[key] = std::nullopt; };
    // Besides marking the key done, this drops its retry time and back-off, so that when a new
    // generation offers it again nothing holds it back.
    const auto confirm = [&] {
        state.done.insert(key);
        state.retry_at.erase(key);
        state.backoff.erase(key);
        step.report = true;
    };

    switch (outcome.kind) {
    case UploadOutcome::Kind::failure:
        // On a closed connection a retry is pointless, and the state goes with the task, so
        // nothing is recorded or logged.
        if (connection_closed) {
            step.end = true;
            return step;
        }
        {
            const auto d = next_upload_retry_delay(key, state.backoff, state.retry_at, now);
            line(level_enum::debug, fmt::format("skerrowlane {}: waveform upload failed ({}); retrying in {}",
                                                address, outcome.error, seconds_text(d)));
        }
        return step;
    case UploadOutcome::Kind::no_status:
        if (!state.no_waveforms_logged) {
            state.no_waveforms_logged = true;
            line(level_enum::info,
                 fmt::format("skerrowlane {}: node doesn't take waveforms; trying again in 10 min", address));
        }
        // The pause covers the whole node, but the key itself is not marked. After 600 s it can be
        // picked again, and if the node is still silent the pause is renewed without a second log
        // line.
        state.paused_until = now + kUploadPause;
        return step;
    case UploadOutcome::Kind::status:
        break;
    }

    switch (outcome.status) {
    case kUploadStored:
        line(level_enum::info, fmt::format("skerrowlane {}: uploaded waveform {} rev {} ({} B)", address,
                                           waveform.md5, waveform.rev, waveform.size()));
        confirm();
        break;
    case kUploadAlreadyHeld:
        line(level_enum::debug, fmt::format("skerrowlane {}: already has waveform {} rev {}", address,
                                            waveform.md5, waveform.rev));
        confirm();
        break;
    case kUploadDamaged:
        // The first time, no retry time is set, so the key stays eligible and the loop can pick it
        // again at once. The second time it is given up. The set is not cleared by a confirmation
        // or a new generation, so the two need not come in a row.
        if (!state.damaged_once.contains(key)) {
            state.damaged_once.insert(key);
            line(level_enum::warn,
                 fmt::format("skerrowlane {}: waveform {} arrived damaged; sending it again", address,
                             waveform.md5));
        } else {
            give_up();
            line(level_enum::warn,
                 fmt::format("skerrowlane {}: waveform {} rev {} arrived damaged twice; giving up on it",
                             address, waveform.md5, waveform.rev));
        }
        break;
    case kUploadTooLarge:
        give_up();
        line(level_enum::warn, fmt::format("skerrowlane {}: waveform {} is too large to upload ({} B)",
                                           address, waveform.md5, waveform.size()));
        break;
    case kUploadQuotaUsed:
        state.paused_until = now + kUploadPause;
        line(level_enum::warn,
             fmt::format("skerrowlane {}: the room's daily upload quota is used up; trying again in 10 min",
                         address));
        break;
    case kUploadMalformed:
        give_up();
        line(level_enum::err,
             fmt::format("skerrowlane {}: the server called the waveform upload malformed (a bug)", address));
        break;
    case kUploadStorageError: {
        // Storage errors and transport failures share one back-off series per key: a failure that
        // waited 1 s followed by a storage error gives a wait of 2 s.
        const auto d = next_upload_retry_delay(key, state.backoff, state.retry_at, now);
        line(level_enum::warn,
             fmt::format("skerrowlane {}: server storage error for waveform {}; retrying in {}", address,
                         waveform.md5, seconds_text(d)));
        break;
    }
    default:
        give_up();
        line(level_enum::warn,
             fmt::format("skerrowlane {}: unknown waveform upload status {:#04x}", address, outcome.status));
        break;
    }
    return step;
}

WaveformRecord pick_upload(const UploadState& state, const std::vector<WaveformRecord>& list,
                           io::Clock::time_point now)
{
    if (state.paused_until && now < *state.paused_until) {
        return nullptr;
    }
    // The list's order is the priority, and it is searched from the front on every call, so a
    // newer waveform goes ahead of older ones still waiting. A retry time equal to `now` counts as
    // due.
    for (const auto& record : list) {
        const WaveformKey key = key_of(*record);
        if (state.done.contains(key)) {
            continue;
        }
        const auto retry = state.retry_at.find(key);
        if (retry != state.retry_at.end() && (!retry->second || *retry->second > now)) {
            continue;
        }
        return record;
    }
    return nullptr;
}

std::optional<io::Clock::time_point> upload_wake_time(const UploadState& state, io::Clock::time_point now)
{
    std::optional<io::Clock::time_point> wake;
    // Times already reached are ignored, otherwise the task would wake at once over and over. With
    // a pause until 600 and a retry at 5, the task sleeps to 5, finds itself still paused, skips
    // the 5 as past and sleeps on to 600.
    const auto consider = [&](io::Clock::time_point t) {
        if (t > now && (!wake || t < *wake)) {
            wake = t;
        }
    };
    if (state.paused_until) {
        consider(*state.paused_until);
    }
    for (const auto& [key, at] : state.retry_at) {
        if (at) {
            consider(*at);
        }
    }
    return wake;
}

asio::awaitable<void> upload_waveform(std::shared_ptr<UploadConnection> connection, UploadListReader uploads,
                                      UploadReportSender reports, io::Clock& clock)
{
    using namespace asio::experimental::awaitable_operators;
    const std::string address = io::endpoint_text(connection->remote_address());
    UploadState state;
    state.last_generation = uploads.peek().generation;

    for (;;) {
        if (connection->closed()) {
            co_return;
        }
        // A copy, taken anew on each pass: the list can be replaced while an attempt is waiting,
        // and the next pick then works on the latest one.
        const UploadListValue current = uploads.borrow_and_update();
        if (current.generation != state.last_generation) {
            state.last_generation = current.generation;
            // Only the confirmed keys are forgotten. The node is offered them again, and the
            // answer that it already holds one confirms and reports it once more.
            state.done.clear();
        }
        // One reading of the clock serves both the pick and the wake time. With a second reading,
        // a retry falling due between the two would be neither picked nor waited for.
        const auto now = clock.now();
        if (const auto picked = pick_upload(state, current.list, now)) {
            const auto outcome = co_await upload_attempt(*connection, *picked, clock);
            // The clock is read again because the attempt may have taken long; retry and pause
            // times count from its end.
            const auto step =
                handle_upload_outcome(state, *picked, outcome, connection->closed(), clock.now(), address);
            if (step.line) {
                // The text goes in as an argument and not as the format string, so braces in an
                // error message are harmless.
                net_log().log(step.line->first, "{}", step.line->second);
            }
            if (step.report) {
                // A receiver that is gone drops the report.
                (void)reports.try_send(WaveformKey{picked->md5, picked->rev});
            }
            if (step.end) {
                co_return;
            }
            // Straight back to the top without waiting: the connection is checked again, the
            // newest list fetched, and the next waveform tried until nothing is eligible.
            continue;
        }
        // The three results are told apart by index: 0 for a change of the list, 1 for the closed
        // connection, 2 for the timer. Only the timer and a real change lead to another pass.
        auto woken = co_await (uploads.changed() || connection->wait_closed() ||
                               sleep_until_or_never(clock, upload_wake_time(state, now)));
        if (woken.index() == 0 && !std::get<0>(woken)) {
            co_return; // the list's writer is gone
        }
        if (woken.index() == 1) {
            co_return;
        }
    }
}

} // namespace qm::sharing
