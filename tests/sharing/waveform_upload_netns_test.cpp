// The waveform upload over a real QUIC connection to the scripted test node on 127.0.0.5:443, in the
// test's own network namespace: an early status stops the body (the node sees the 57-byte header, then a
// reset with code 0), a stored waveform arrives as header and body whole, an empty one after the early
// window, a silent node pauses the task (logged once) and a node that closes mid-upload ends it quietly.
#include "sharing/waveform_upload.hpp"

#include "io/clock.hpp"
#include "logging/environment.hpp"
#include "sharing/node/node_process.hpp"
#include "sharing/node/node_suite.hpp"
#include "sharing/sharing_domain.hpp"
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
using asio::ip::udp;
using namespace std::chrono_literals;
using test::NodeProcess;
using test::TestPki;

const std::string kRoomHost = "12345678." + std::string(kSharingDomain);

// The bytes run 3, 10, 17 and so on modulo 256. Neighbours differ, so a body that arrives shifted
// by a few bytes doesn't compare equal, as one filled with a single value would.
WaveformRecord record(const std::string& title, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return make_scanned_waveform(compute_md5_hex(title), std::move(bytes), 100.0, 1);
}

// The bytes a whole upload of `r` puts on its stream, as the node logs them: the header, then the body.
std::string sent_hex(const ScannedWaveform& r)
{
    const auto header = *encode_upload_header(r);
    std::vector<std::uint8_t> sent(header.begin(), header.end());
    sent.insert(sent.end(), r.data->begin(), r.data->end());
    return test::to_hex(sent);
}

// Everything here runs in real time with a real clock. The test thread runs the io_context and
// also empties the node's output, so waiting has to go through drive() whenever a node may be
// writing.
class UploadNetns : public test::NodeSuite
{
  protected:
    // The address is fixed, so one node can run at a time: a test that needs two must let the
    // first go out of scope before it starts the second.
    std::optional<NodeProcess> start_node(nlohmann::json script)
    {
        script["listen"] = "127.0.0.5:443";
        return NodeProcess::start(std::move(script), **pki_);
    }
    std::shared_ptr<UploadConnection> connect()
    {
        // The outer optional says that the attempt has finished, the inner one whether it gave a
        // connection. A timeout and a failed connection both end in nullptr.
        std::optional<std::optional<QuicConnection>> result;
        asio::co_spawn(
            io,
            connect_skerrowlane_path(context, udp::endpoint(asio::ip::make_address_v4("127.0.0.5"), 443),
                                     kRoomHost),
            [&](std::exception_ptr, std::optional<QuicConnection> c) { result.emplace(std::move(c)); });
        test::run_until(
            io, [&] { return result.has_value(); }, 20s);
        if (!result || !*result) {
            return nullptr;
        }
        return quic_upload_connection(make_quic_path_link(std::move(**result)));
    }
    // Runs the io_context until `done`, reading the node's lines meanwhile: a node whose output pipe is
    // full stops answering.
    template <typename Pred> void drive(NodeProcess& node, Pred done, std::chrono::milliseconds limit)
    {
        // Alternates up to 20 ms of the io_context with up to 5 ms of reading. It returns nothing,
        // so a caller has to check the condition itself afterwards; a `done` that stays false
        // simply runs for the whole limit.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < until) {
            test::run_until(io, done, 20ms);
            for (auto& event : node.events_within(5ms)) {
                events.push_back(std::move(event));
            }
        }
    }
    std::optional<nlohmann::json> event(NodeProcess& node, const std::string& name)
    {
        // Searches again on every call, because drive() appends to `events` and may move its
        // elements, which would leave an older iterator invalid.
        const auto found = [&] {
            return std::find_if(events.begin(), events.end(),
                                [&](const auto& e) { return e.value("event", "") == name; });
        };
        drive(
            node, [&] { return found() != events.end(); }, 5s);
        const auto it = found();
        if (it == events.end()) {
            return std::nullopt;
        }
        auto copy = *it;
        // Taking the event out lets a second call with the same name find the next one, as the
        // test with two uploads needs for its two "stream" events.
        events.erase(it);
        return copy;
    }
    // Runs one upload without the task around it, so there are no retries, no pauses and no
    // reports. An empty result means that it didn't finish within 20 s.
    std::optional<UploadOutcome> attempt(NodeProcess& node, UploadConnection& connection,
                                         const ScannedWaveform& waveform)
    {
        std::optional<UploadOutcome> outcome;
        asio::co_spawn(io, upload_attempt(connection, waveform, clock),
                       [&](std::exception_ptr, UploadOutcome o) { outcome = std::move(o); });
        drive(
            node, [&] { return outcome.has_value(); }, 20s);
        return outcome;
    }

    asio::io_context io;
    io::SteadyClock clock;
    // Names the test's own CA as the certificate file, through a map and not through the
    // environment of the process.
    MapEnvironment env{{"SSL_CERT_FILE", (**pki_).file("ca.pem")}};
    QuicCallContext context{clock, env};
    test::LogCapture log;
    // The node's lines read so far that event() has not yet taken. Lines of other kinds stay here
    // while one name is waited for.
    std::vector<nlohmann::json> events;
};

TEST_F(UploadNetns, AnEarlyStatusStopsTheBodyAndResetsTheStream)
{
    ASSERT_TRUE(*pki_);
    // The node answers 1 once it has the 57 bytes of the header, inside the window in which the
    // client still holds back the body.
    auto node = start_node({{"stream_early_reply", {{"hex", "01"}, {"after_bytes", 57}}}});
    ASSERT_TRUE(node);
    auto connection = connect();
    ASSERT_TRUE(connection);
    const auto r = record("held", 40000);

    UploadList list(UploadListValue{{r}, 0});
    auto [reports, received] = io::make_queue<WaveformKey>(io.get_executor());
    bool ended = false;
    asio::co_spawn(io, upload_waveform(connection, list.reader(), std::move(reports), clock),
                   [&](std::exception_ptr) { ended = true; });
    drive(
        *node, [&] { return received.size() > 0; }, 10s);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(*received.try_receive(), (WaveformKey{r->md5, r->rev}));

    const auto reset = event(*node, "reset");
    ASSERT_TRUE(reset);
    // Received bytes equal to the header size prove that the body was held back, not merely cut
    // short.
    EXPECT_EQ(reset->at("code"), 0);
    EXPECT_EQ(reset->at("received"), kUploadHeaderSize) << "no body byte";
    // The condition is never true, so this gives the task 300 ms in which a second report would
    // show up.
    drive(
        *node, [] { return false; }, 300ms);
    EXPECT_EQ(received.size(), 0u) << "reported once";
    EXPECT_EQ(log.count("debug skerrowlane 127.0.0.5:443: already has waveform " + r->md5 + " rev " + r->rev),
              1u);
    // With nothing left to send the task waits for a change of the list; it doesn't end.
    EXPECT_FALSE(ended);
}

TEST_F(UploadNetns, TheNodeGetsHeaderAndBodyWholeAndAnEmptyFileAfterTheEarlyWindow)
{
    ASSERT_TRUE(*pki_);
    auto node = start_node({{"stream_reply", {{"hex", "00"}}}});
    ASSERT_TRUE(node);
    auto connection = connect();
    ASSERT_TRUE(connection);

    const auto r = record("body", 40000);
    const auto outcome = attempt(*node, *connection, *r);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, UploadOutcome::Kind::status) << outcome->error;
    EXPECT_EQ(outcome->status, 0);
    const auto stream = event(*node, "stream");
    ASSERT_TRUE(stream);
    // Compares everything the node got on the stream, so a missing, doubled or changed byte
    // anywhere in header or body fails.
    EXPECT_EQ(stream->at("hex").get<std::string>(), sent_hex(*r));

    const auto empty = record("empty", 0);
    const auto started = std::chrono::steady_clock::now();
    const auto empty_outcome = attempt(*node, *connection, *empty);
    ASSERT_TRUE(empty_outcome);
    EXPECT_EQ(empty_outcome->status, 0);
    // Without a body there is still the wait for an early status, so the upload can't finish in
    // under 500 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 500ms);
    const auto empty_stream = event(*node, "stream");
    ASSERT_TRUE(empty_stream);
    EXPECT_EQ(empty_stream->at("hex").get<std::string>(), sent_hex(*empty));
}

// On a lossy path the client resends what was lost from the bytes it handed the transport: every piece
// written after the first must still be there, unmoved, when it is resent.
TEST_F(UploadNetns, ALossyPathStillDeliversTheBodyByteForByte)
{
    ASSERT_TRUE(*pki_);
    // The node drops packets throughout the transfer. 300000 bytes are 19 pieces of at most 16384,
    // so losses can fall on later pieces and not just the first.
    auto node = start_node({{"stream_reply", {{"hex", "00"}}}, {"drop_every", 7}});
    ASSERT_TRUE(node);
    auto connection = connect();
    ASSERT_TRUE(connection);
    const auto r = record("lossy", 300000);
    const auto outcome = attempt(*node, *connection, *r);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, UploadOutcome::Kind::status) << outcome->error;
    const auto stream = event(*node, "stream");
    ASSERT_TRUE(stream);
    // Compares inside EXPECT_TRUE, so a mismatch prints the message and not two strings of 600114
    // hex digits.
    EXPECT_TRUE(stream->at("hex").get<std::string>() == sent_hex(*r)) << "the body arrived changed";
}

TEST_F(UploadNetns, ASilentNodePausesTheTaskAndOneClosingMidUploadEndsItQuietly)
{
    ASSERT_TRUE(*pki_);
    {
        // The script sets no reply, so the node takes the stream and stays silent. An empty script
        // is a null JSON value, which start_node() turns into an object by setting "listen".
        auto node = start_node({});
        ASSERT_TRUE(node);
        auto connection = connect();
        ASSERT_TRUE(connection);
        UploadList list(UploadListValue{{record("silent", 100)}, 0});
        auto [reports, received] = io::make_queue<WaveformKey>(io.get_executor());
        asio::co_spawn(io, upload_waveform(connection, list.reader(), std::move(reports), clock),
                       [](std::exception_ptr) {});
        // Eleven real seconds, enough for the early window and the wait for a status to run out.
        drive(
            *node, [] { return false; }, 11s);
        EXPECT_EQ(
            log.count("info skerrowlane 127.0.0.5:443: node doesn't take waveforms; trying again in 10 min"),
            1u);
    }
    {
        // 2 MiB are 128 pieces. With 25 ms after each and 500 ms before the first, the upload
        // takes at least 3.7 s, so a close after 800 ms falls in the middle of it.
        auto node = start_node({{"close", {{"after_ms", 800}, {"code", 0}, {"reason", "gone"}}}});
        ASSERT_TRUE(node);
        auto connection = connect();
        ASSERT_TRUE(connection);
        UploadList list(UploadListValue{{record("closing", 2 * 1024 * 1024)}, 0});
        auto [reports, received] = io::make_queue<WaveformKey>(io.get_executor());
        bool ended = false;
        // The first node had the same address and its lines are still in the log, so the check
        // below compares with this count and not with zero.
        const auto lines_before = log.count_containing("skerrowlane 127.0.0.5:443");
        asio::co_spawn(io, upload_waveform(connection, list.reader(), std::move(reports), clock),
                       [&](std::exception_ptr) { ended = true; });
        drive(
            *node, [&] { return ended; }, 10s);
        EXPECT_TRUE(ended);
        EXPECT_EQ(log.count_containing("skerrowlane 127.0.0.5:443"), lines_before);
    }
}

} // namespace
} // namespace qm::sharing
