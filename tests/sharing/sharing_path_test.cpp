// One connected path over a link the test drives: what each datagram from the node comes to, the node
// list published only when it differs, the path's numbers, entry and probe, and how it ends.
#include "sharing/sharing_path.hpp"

#include "io/clock.hpp"
#include "msgpack/test_bytes.hpp"
#include "sharing/fake_path_link.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace qm::sharing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using feed::SklaneNode;
using test::Buffer;
using test::Mp;

Buffer server_message(const Buffer& envelope)
{
    Buffer out;
    out.reserve(1 + envelope.size());
    out.push_back(0x01);
    out.insert(out.end(), envelope.begin(), envelope.end());
    return out;
}

Buffer envelope(std::string_view type, const Buffer& data)
{
    return Mp().map(2).str("Type").str(type).str("Data").bin(data).done();
}

Buffer nodes_body(const std::vector<SklaneNode>& nodes)
{
    Mp mp;
    mp.map(1).str("nodes").arr(static_cast<std::uint32_t>(nodes.size()));
    for (const auto& node : nodes) {
        mp.map(4)
            .str("id")
            .str(node.id)
            .str("ipv4")
            .str(node.ipv4)
            .str("az")
            .str(node.az)
            .str("self")
            .boolean(node.self);
    }
    return mp.done();
}

Buffer nodes_message(const std::vector<SklaneNode>& nodes)
{
    return server_message(envelope("nodes", nodes_body(nodes)));
}

const std::vector<SklaneNode> kNodes{
    {"n5", "127.0.0.5", "A", true}, {"n7", "127.0.0.7", "A", false}, {"n6", "127.0.0.6", "B", false}};

TEST(PathDispatch, EachDatagramComesToItsKind)
{
    const auto reply9 = Buffer{0x00, 1, 0, 0, 0, 9, 0, 0, 0};
    struct Case
    {
        const char* what;
        Buffer datagram;
        bool room;
        PathDatagram expected;
    };
    const Case cases[] = {
        {"8 bytes from 0x00", Buffer{0x00, 1, 2, 3, 4, 5, 6, 7}, true, PathDatagram::ignored},
        {"9 bytes from 0x00", reply9, true, PathDatagram::clock_reply},
        {"a clock reply on an alternate", reply9, false, PathDatagram::clock_reply},
        {"empty", Buffer{}, true, PathDatagram::ignored},
        {"another kind", Buffer{0x02, 0x80}, true, PathDatagram::ignored},
        {"nodes on an alternate", nodes_message(kNodes), false, PathDatagram::ignored},
        {"garbage on an alternate", Buffer{0x01, 0xC1}, false, PathDatagram::ignored},
        {"type in another case", server_message(envelope("Nodes", nodes_body(kNodes))), true,
         PathDatagram::ignored},
        {"type with a trailing space", server_message(envelope("nodes ", nodes_body(kNodes))), true,
         PathDatagram::ignored},
        {"another type, body not read", server_message(envelope("status", Buffer{0xC1})), true,
         PathDatagram::ignored},
        {"not MessagePack", Buffer{0x01, 0xC1}, true, PathDatagram::dropped},
        {"envelope without Data", server_message(Mp().map(1).str("Type").str("nodes")), true,
         PathDatagram::dropped},
        {"node without id",
         server_message(envelope("nodes", Mp().map(1).str("nodes").arr(1).map(1).str("az").str("A"))), true,
         PathDatagram::dropped},
        {"node id given twice",
         server_message(
             envelope("nodes", Mp().map(1).str("nodes").arr(1).map(2).str("id").str("a").str("id").str("b"))),
         true, PathDatagram::dropped},
        {"self of the wrong type",
         server_message(
             envelope("nodes", Mp().map(1).str("nodes").arr(1).map(2).str("id").str("a").str("self").u(1))),
         true, PathDatagram::dropped},
        {"nodes not an array", server_message(envelope("nodes", Mp().map(1).str("nodes").str("n5"))), true,
         PathDatagram::dropped},
    };
    for (const auto& c : cases) {
        NodeList nodes(std::nullopt);
        PathClock clock;
        EXPECT_EQ(dispatch_path_datagram(c.datagram, clock, 1000, c.room ? &nodes : nullptr, 1, "room"),
                  c.expected)
            << c.what;
        EXPECT_EQ(nodes.version(), 0U) << c.what;
        EXPECT_EQ(clock.has_estimate, c.expected == PathDatagram::clock_reply) << c.what;
    }
}

TEST(PathDispatch, AFloodOfMalformedMessagesLogsAFewLinesOnly)
{
    test::LogCapture log;
    NodeList nodes(std::nullopt);
    PathClock clock;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(dispatch_path_datagram(Buffer{0x01, 0x92, 0xC1}, clock, 0, &nodes, 1, "room"),
                  PathDatagram::dropped);
    }
    EXPECT_LE(log.count_containing("dropped a server message"), 6U) << "one limit for the call site";
    EXPECT_EQ(nodes.version(), 0U);
}

TEST(PathDispatch, TheNodeListIsReplacedOnlyWhenItDiffers)
{
    NodeList nodes(std::nullopt);
    PathClock clock;
    const auto send = [&](const Buffer& datagram) {
        return dispatch_path_datagram(datagram, clock, 0, &nodes, 1, "room");
    };

    // Positional forms and a str Data are read too; missing fields take their defaults.
    const auto positional = server_message(
        Mp().arr(2).str("nodes").bin(Mp().arr(1).arr(2).map(1).str("id").str("n1").arr(1).str("n2")).done());
    EXPECT_EQ(send(positional), PathDatagram::nodes_published);
    ASSERT_TRUE(nodes.value());
    EXPECT_EQ(*nodes.value(), (std::vector<SklaneNode>{{"n1", "", "", false}, {"n2", "", "", false}}));
    EXPECT_EQ(nodes.version(), 1U);

    EXPECT_EQ(send(nodes_message(kNodes)), PathDatagram::nodes_published);
    EXPECT_EQ(nodes.version(), 2U);
    EXPECT_EQ(send(nodes_message(kNodes)), PathDatagram::nodes_unchanged);
    EXPECT_EQ(nodes.version(), 2U) << "an identical list keeps the version";
    const auto body = nodes_body(kNodes);
    const auto as_str = server_message(
        Mp().map(2).str("Data").str(std::string(body.begin(), body.end())).str("Type").str("nodes"));
    EXPECT_EQ(send(as_str), PathDatagram::nodes_unchanged) << "Data as str, keys in any order";
    const auto extra_keys = server_message(Mp().map(3)
                                               .str("Type")
                                               .str("nodes")
                                               .str("Seq")
                                               .u(9)
                                               .str("Data")
                                               .bin(Mp().map(2)
                                                        .str("region")
                                                        .str("eu")
                                                        .str("nodes")
                                                        .arr(1)
                                                        .map(3)
                                                        .str("id")
                                                        .str("n1")
                                                        .str("weight")
                                                        .u(3)
                                                        .str("self")
                                                        .boolean(true)
                                                        .done())
                                               .done());
    EXPECT_EQ(send(extra_keys), PathDatagram::nodes_published) << "unknown keys are skipped at every level";
    EXPECT_EQ(*nodes.value(), (std::vector<SklaneNode>{{"n1", "", "", true}}));
    EXPECT_EQ(send(nodes_message(kNodes)), PathDatagram::nodes_published);

    auto moved = kNodes;
    moved[2].az = "C";
    EXPECT_EQ(send(nodes_message(moved)), PathDatagram::nodes_published);
    EXPECT_EQ(nodes.version(), 5U) << "one az changed replaces the list";
    EXPECT_EQ(nodes.value()->at(2).az, "C");

    EXPECT_EQ(send(Buffer{0x01, 0xC1}), PathDatagram::dropped);
    EXPECT_EQ(nodes.version(), 5U) << "a dropped message keeps the list";

    NodeList fresh(std::nullopt);
    EXPECT_EQ(dispatch_path_datagram(nodes_message({}), clock, 0, &fresh, 1, "room"),
              PathDatagram::nodes_published);
    ASSERT_TRUE(fresh.value()) << "an empty array replaces nothing";
    EXPECT_TRUE(fresh.value()->empty());
}

struct PathRun : ::testing::Test
{
    asio::io_context io;
    io::ManualClock timer;
    ClientClock client{timer};
    PathList paths;
    std::pair<ConnectionSender, ConnectionReceiver> channel =
        io::make_queue<std::shared_ptr<PathLink>>(io.get_executor());
    std::pair<io::StopSource, io::StopToken> stop = io::make_stop_channel(io.get_executor());
    NodeList nodes{std::nullopt};
    test::LogCapture log;

    struct Run
    {
        std::shared_ptr<test::FakePathLink> link;
        std::shared_ptr<std::optional<PathOutcome>> outcome = std::make_shared<std::optional<PathOutcome>>();
    };

    Run start(std::optional<AlternateNode> alternate, std::string label, NodeList* writer)
    {
        Run run{std::make_shared<test::FakePathLink>(io)};
        asio::co_spawn(io,
                       run_skerrowlane_path(std::move(alternate), std::move(label), run.link, paths,
                                            channel.first, writer, stop.second, PathClocks{timer, client}),
                       [out = run.outcome](std::exception_ptr error, PathOutcome outcome) {
                           if (!error) {
                               out->emplace(outcome);
                           }
                       });
        poll();
        return run;
    }
    void poll()
    {
        io.restart();
        io.poll();
    }
    void advance(std::chrono::milliseconds by)
    {
        timer.advance(by);
        poll();
    }
};

TEST_F(PathRun, ARoomPathIsListedHandedOnProbedAndEndsWhenTheNodeCloses)
{
    auto run = start(std::nullopt, "room", &nodes);
    ASSERT_EQ(paths.size(), 1U);
    const auto number = paths[0].path_number;
    EXPECT_EQ(
        log.count("info skerrowlane path#" + std::to_string(number) + " (room) connected to 127.0.0.5:443"),
        1U);
    EXPECT_EQ(paths[0].connection, run.link);
    EXPECT_EQ(channel.second.try_receive().value_or(nullptr), run.link) << "the connection is handed on";
    EXPECT_EQ(run.link->sent.size(), 1U) << "the probe starts at once";

    run.link->push(nodes_message(kNodes));
    run.link->push(Buffer{0x00, 0, 0, 0, 0, 20, 0, 0, 0});
    poll();
    EXPECT_EQ(nodes.version(), 1U);
    EXPECT_TRUE(paths[0].clock->has_estimate) << "the reply reached the entry's clock";

    advance(3200ms);
    run.link->end_by_node(7, "maintenance");
    poll();
    ASSERT_TRUE(*run.outcome);
    EXPECT_EQ((*run.outcome)->kind, PathOutcome::Kind::ended);
    EXPECT_EQ((*run.outcome)->duration, 3200ms);
    EXPECT_EQ(log.count_containing("(room) closed: "), 1U);
    EXPECT_TRUE(paths.empty());
    const auto probes = run.link->sent.size();
    advance(500ms);
    EXPECT_EQ(run.link->sent.size(), probes) << "the probe was stopped";

    // The next path takes the next number.
    auto next = start(std::nullopt, "room", &nodes);
    ASSERT_EQ(paths.size(), 1U);
    EXPECT_EQ(paths[0].path_number, number + 1);
}

TEST_F(PathRun, AStopRemovesTheEntryBeforeTheBye)
{
    auto room = start(std::nullopt, "room", &nodes);
    auto alternate = start(AlternateNode{nodes.reader(), "n6"}, "alternate", nullptr);
    ASSERT_EQ(paths.size(), 2U);
    EXPECT_EQ(paths[1].path_number, paths[0].path_number + 1);
    std::vector<std::size_t> listed_at_bye;
    room.link->on_close = [&] { listed_at_bye.push_back(paths.size()); };
    alternate.link->on_close = [&] { listed_at_bye.push_back(paths.size()); };
    stop.first.request_stop();
    poll();
    ASSERT_TRUE(*room.outcome && *alternate.outcome);
    EXPECT_EQ((*room.outcome)->kind, PathOutcome::Kind::stopped);
    EXPECT_EQ((*alternate.outcome)->kind, PathOutcome::Kind::stopped);
    EXPECT_EQ(room.link->closes, (std::vector<std::pair<std::uint64_t, std::string>>{{0, "bye"}}));
    EXPECT_EQ(alternate.link->closes, (std::vector<std::pair<std::uint64_t, std::string>>{{0, "bye"}}));
    ASSERT_EQ(listed_at_bye.size(), 2U);
    EXPECT_EQ(listed_at_bye[0] + listed_at_bye[1], 1U) << "each entry is gone before its bye";
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(log.count_containing("closed: "), 0U);
}

TEST_F(PathRun, AnAlternateMovesWhenTheRoomPathLandsOnItsNode)
{
    nodes.publish(kNodes);
    auto alternate = start(AlternateNode{nodes.reader(), "n6"}, "alternate", nullptr);
    // Server messages on an alternate are not read, and other room nodes are not this one.
    alternate.link->push(nodes_message({{"n6", "127.0.0.6", "B", true}}));
    auto elsewhere = kNodes;
    elsewhere[0].az = "Z";
    nodes.publish(elsewhere);
    poll();
    EXPECT_FALSE(*alternate.outcome);

    auto landed = kNodes;
    landed[0].self = false;
    landed[2].self = true;
    nodes.publish(landed);
    poll();
    ASSERT_TRUE(*alternate.outcome);
    EXPECT_EQ((*alternate.outcome)->kind, PathOutcome::Kind::moving);
    EXPECT_EQ(log.count_containing("(alternate) is on the room path's node now; moving"), 1U);
    EXPECT_EQ(alternate.link->closes.size(), 1U);
}

TEST_F(PathRun, AnAlternateKeepsRunningOnceTheNodeListWriterIsGone)
{
    auto writer = std::make_unique<NodeList>(std::nullopt);
    auto alternate = start(AlternateNode{writer->reader(), "n6"}, "alternate", nullptr);
    writer.reset();
    poll();
    advance(200ms);
    EXPECT_FALSE(*alternate.outcome);
    alternate.link->push(Buffer{0x00, 0, 0, 0, 0, 20, 0, 0, 0});
    poll();
    ASSERT_EQ(paths.size(), 1U);
    EXPECT_TRUE(paths[0].clock->has_estimate);
    stop.first.request_stop();
    poll();
    ASSERT_TRUE(*alternate.outcome);
    EXPECT_EQ((*alternate.outcome)->kind, PathOutcome::Kind::stopped);
}

} // namespace
} // namespace qm::sharing
