// An upload connection the test scripts on a manual clock: per stream, what the node answers after the
// header and after the finish, writes that fail or never complete, and a record of every byte written,
// every finish and every reset.
#pragma once

#include "io/clock.hpp"
#include "sharing/waveform_upload.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

// What the node does on one stream.
struct NodeAnswer
{
    // Each status here is held until read_byte takes it; the write or finish that triggers it
    // still succeeds.
    std::optional<std::uint8_t> after_header;  // a status at once after the header
    std::optional<std::uint8_t> after_finish;  // a status once the stream is finished
    bool end_after_finish = false;             // ends its half without a byte
    // Piece indexes start at 0 and leave out the header. Only accepted writes advance the count,
    // so a write repeated after a failed piece 2 is piece 2 again and fails again.
    std::optional<std::size_t> fail_piece;     // the body write with this index fails ...
    std::optional<std::uint8_t> on_write_fail; // ... and this status follows
    std::optional<std::size_t> stall_piece;    // the body write with this index never completes
    std::optional<std::size_t> close_at_piece; // the connection ends as this body write starts

    static NodeAnswer early(std::uint8_t status)
    {
        NodeAnswer a;
        a.after_header = status;
        return a;
    }
    static NodeAnswer final_status(std::uint8_t status)
    {
        NodeAnswer a;
        a.after_finish = status;
        return a;
    }
    // With no status to give, read_byte runs to its deadline and reports a timeout.
    static NodeAnswer silent() { return NodeAnswer{}; }
    static NodeAnswer ends_without_a_byte()
    {
        NodeAnswer a;
        a.end_after_finish = true;
        return a;
    }
    static NodeAnswer write_fails(std::size_t piece, std::optional<std::uint8_t> status)
    {
        NodeAnswer a;
        a.fail_piece = piece;
        a.on_write_fail = status;
        return a;
    }
    static NodeAnswer stalls(std::size_t piece)
    {
        NodeAnswer a;
        a.stall_piece = piece;
        return a;
    }
    static NodeAnswer closes(std::size_t piece)
    {
        NodeAnswer a;
        a.close_at_piece = piece;
        return a;
    }
};

// One stream as the node saw it.
struct StreamRecord
{
    std::vector<std::uint8_t> header;
    // The size of each accepted body write, in step with piece_times; a write that fails or stalls
    // adds nothing to either.
    std::vector<std::size_t> pieces;
    std::vector<io::Clock::time_point> piece_times;
    std::size_t body_bytes = 0;
    bool finished = false;
    std::optional<io::Clock::time_point> finished_at;
    std::optional<std::uint64_t> reset_code;
    io::Clock::time_point opened_at{};
};

// Opens scripted streams and keeps their records in the order they were opened. Each stream takes
// one answer and writes into its own record here, so a test can still read the record after the
// stream is gone. The streams hold a reference to this connection and share its closed flag, so it
// must outlive them, as the clock must outlive it.
class FakeUploadConnection final : public sharing::UploadConnection
{
  public:
    explicit FakeUploadConnection(io::Clock& clock) : clock_(clock) {}

    boost::asio::ip::udp::endpoint remote_address() const override
    {
        return {boost::asio::ip::make_address_v4("127.0.0.5"), 443};
    }
    bool closed() const override { return closed_; }
    boost::asio::awaitable<Result<std::unique_ptr<sharing::UploadStream>>> open_stream() override;
    boost::asio::awaitable<void> wait_closed() override
    {
        // The flag is polled, so a close is noticed up to 100 ms later by the given clock, and
        // only if that clock moves on.
        while (!closed_) {
            co_await clock_.sleep_for(std::chrono::milliseconds(100));
        }
    }
    void close() { closed_ = true; }

    // With one early(3) queued, the first stream answers 3 after its header and the second falls
    // back to the default, status 0 after its finish.
    std::deque<NodeAnswer> answers; // one per stream; the default answer after them
    NodeAnswer default_answer = NodeAnswer::final_status(0);
    std::vector<StreamRecord> streams;

  private:
    class Stream;
    io::Clock& clock_;
    bool closed_ = false;
};

// One scripted stream: writes and the finish leave a status in a single slot, and read_byte takes
// it from there.
class FakeUploadConnection::Stream final : public sharing::UploadStream
{
  public:
    Stream(FakeUploadConnection& owner, std::size_t index, NodeAnswer answer)
        : owner_(owner), index_(index), answer_(std::move(answer))
    {
    }
    // Looked up by index on each use, because opening another stream can reallocate the vector and
    // would leave a stored reference dangling.
    StreamRecord& record() { return owner_.streams[index_]; }

    boost::asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> data) override
    {
        if (owner_.closed_) {
            co_return make_error("connection closed");
        }
        // The first write is taken as the whole header whatever its size, so the header has to
        // arrive in a single call.
        if (!header_done_) {
            record().header.assign(data.begin(), data.end());
            header_done_ = true;
            if (answer_.after_header) {
                pending_ = *answer_.after_header;
            }
            co_return Result<void>{};
        }
        const std::size_t piece = record().pieces.size();
        // An empty optional never equals an index, so an unset option does not match. With
        // closes(2), pieces 0 and 1 are accepted and the third write closes the connection for all
        // its streams.
        if (answer_.close_at_piece == piece) {
            owner_.closed_ = true;
            co_return make_error("connection closed");
        }
        // This timer runs on the executor and not on the test's clock, so moving that clock never
        // completes the write. Only cancelling or destroying the coroutine ends it.
        if (answer_.stall_piece == piece) {
            boost::asio::steady_timer never(co_await boost::asio::this_coro::executor,
                                            boost::asio::steady_timer::time_point::max());
            co_await never.async_wait(boost::asio::use_awaitable);
        }
        // The status is stored before the error returns, so a read made after the failed write
        // finds it.
        if (answer_.fail_piece == piece) {
            if (answer_.on_write_fail) {
                pending_ = *answer_.on_write_fail;
            }
            co_return make_error("stream reset by the node with code 3");
        }
        record().pieces.push_back(data.size());
        record().piece_times.push_back(owner_.clock_.now());
        record().body_bytes += data.size();
        co_return Result<void>{};
    }
    Result<void> finish() override
    {
        record().finished = true;
        record().finished_at = owner_.clock_.now();
        if (answer_.after_finish) {
            pending_ = *answer_.after_finish;
        }
        return {};
    }
    // Only records the code; it does not wake a stalled write or a waiting read.
    void reset(std::uint64_t code) override { record().reset_code = code; }
    boost::asio::awaitable<Result<std::uint8_t>> read_byte(io::Clock::time_point deadline) override
    {
        // Tested before the closed flag, so a status already given can be read after the
        // connection closes. It is handed out once; a second read goes on to the checks below.
        if (pending_) {
            const auto byte = *pending_;
            pending_.reset();
            co_return byte;
        }
        if (owner_.closed_) {
            co_return make_error("connection closed");
        }
        if (record().finished && answer_.end_after_finish) {
            co_return make_error("end of stream");
        }
        // A status has to be pending when the read starts: one set during this sleep is left for
        // the next read. A close during the sleep is reported at the deadline, in place of the
        // timeout.
        co_await owner_.clock_.sleep_until(deadline);
        if (owner_.closed_) {
            co_return make_error("connection closed");
        }
        co_return make_error("timed out");
    }

  private:
    FakeUploadConnection& owner_;
    std::size_t index_;
    NodeAnswer answer_;
    bool header_done_ = false;
    std::optional<std::uint8_t> pending_;
};

// Defined after Stream because make_unique needs the complete type, and inline because the header
// may be included in several sources.
inline boost::asio::awaitable<Result<std::unique_ptr<sharing::UploadStream>>>
FakeUploadConnection::open_stream()
{
    // A refused open uses up no answer and adds no record.
    if (closed_) {
        co_return make_error("connection closed");
    }
    NodeAnswer answer = default_answer;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    // The record is added before the stream is built, so size() - 1 is its index: the third open
    // gets index 2.
    streams.push_back({});
    streams.back().opened_at = clock_.now();
    co_return std::unique_ptr<sharing::UploadStream>(
        std::make_unique<Stream>(*this, streams.size() - 1, answer));
}

} // namespace qm::test
