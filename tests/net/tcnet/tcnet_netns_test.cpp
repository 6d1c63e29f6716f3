// The TCNet node on its fixed ports inside a private network namespace, against a slave played by a Python
// peer written from the protocol's tables: loopback mode, taken ports, and discovery in broadcast mode.
#include "net/tcnet/tcnet_master.hpp"
#include "net/tcnet/tcnet_update.hpp"

#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <future>
#include <thread>

namespace asio = boost::asio;
namespace u = qm::tcnet::update;
using asio::ip::udp;
using nlohmann::json;
using qm::test::ChildProcess;
using namespace std::chrono_literals;

namespace {

// Runs a real node and a scripted peer side by side, then judges the node by the packets the peer
// received and by the captured log. A test starts a Node on its own thread, posts layer updates
// through the shared queue, lets the peer run to its end, and destroys the node before it reads
// the shutdown or warning lines. The ports are fixed, so two nodes in one namespace at the same
// time would push each other onto fallback ports; each test therefore stops its node before the
// next begins.
const std::string kPeer = (qm::test::source_dir() / "tests/net/tcnet/tcnet_peer.py").string();

// A running node on its own network thread.
class Node
{
  public:
    // The coroutine is spawned before the thread starts, so nothing else touches io while the stop
    // queue and the run are being set up.
    explicit Node(std::string bind_address) : updates(std::make_shared<qm::tcnet::TcnetUpdateQueue>())
    {
        auto [stop_sender, stop_receiver] = qm::net::make_queue<qm::net::Unit>(io.get_executor());
        stop.emplace(std::move(stop_sender));
        qm::tcnet::MasterRun run{
            std::make_shared<qm::net::QueueReceiver<qm::net::Unit>>(std::move(stop_receiver)), {}, updates};
        // The handler fires whether the run returns or throws, and the exception is dropped, so a
        // failed run shows up through the log and ended_by_itself().
        asio::co_spawn(io, master.run(std::move(bind_address), std::move(run)),
                       [this](std::exception_ptr) { ended.set_value(); });
        thread = std::thread([this] { io.run(); });
    }
    // Asks the master to stop, waits for its run to end, then joins the thread before the members
    // it uses are destroyed.
    ~Node()
    {
        // The send is posted so that it happens on the network thread, where the master reads the
        // queue.
        asio::post(io, [this] { (void)stop->try_send(qm::net::Unit{}); });
        if (ended_future.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the node did not stop";
            // Without this a stuck master would keep run() going and the join below would hang the
            // whole test program.
            io.stop();
        }
        // The guard keeps run() alive even when the master ended early; once it is released, run()
        // returns when no work is left.
        guard.reset();
        thread.join();
    }
    bool ended_by_itself(std::chrono::milliseconds within)
    {
        // wait_for does not consume the result, so the destructor can wait on the same future
        // again.
        return ended_future.wait_for(within) == std::future_status::ready;
    }

    // Shared with the master and with delayed posters, which may hold it from other threads.
    std::shared_ptr<qm::tcnet::TcnetUpdateQueue> updates;

  private:
    asio::io_context io;
    // Declared after io because its initializer takes io's executor.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{io.get_executor()};
    qm::tcnet::TcnetNode master;
    std::optional<qm::net::QueueSender<qm::net::Unit>> stop;
    std::promise<void> ended;
    // Taken once at construction, since get_future() may be called only once per promise; it must
    // follow ended in declaration order.
    std::future<void> ended_future = ended.get_future();
    std::thread thread;
};

// The peer's JSON lines until it ends (bounded by its own --seconds).
std::vector<json> run_peer(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"/usr/bin/python3", "-B", kPeer};
    argv.insert(argv.end(), args.begin(), args.end());
    auto peer = ChildProcess::start(argv);
    EXPECT_TRUE(peer) << "cannot start the peer";
    std::vector<json> packets;
    if (!peer) {
        return packets;
    }
    // Blocks until the peer's output ends, with a limit well above the 2.5 seconds the tests ask
    // for.
    const std::string all = peer->read_all(30s);
    std::size_t start = 0;
    while (start < all.size()) {
        // A last line without a newline still counts: for "{}\n{}" the first end is 2 and start
        // becomes 3, then end is npos and the rest is taken.
        const auto end = all.find('\n', start);
        const std::string line =
            all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) {
            // A malformed line throws, which fails the test rather than being skipped.
            packets.push_back(json::parse(line));
        }
        start = end == std::string::npos ? all.size() : end + 1;
    }
    return packets;
}

// Failure text: packet counts per socket and type, such as "broadcast/2=3", followed by the log.
// Packets without those keys count under "-/-1".
std::string summary(const std::vector<json>& packets, const qm::test::LogCapture& logs)
{
    std::map<std::string, int> counts;
    for (const auto& p : packets) {
        counts[p.value("socket", std::string("-")) + "/" + std::to_string(p.value("type", -1))]++;
    }
    std::string out = "packets:";
    for (const auto& [k, n] : counts) {
        out += " " + k + "=" + std::to_string(n);
    }
    out += "\nlog:\n";
    for (const auto& line : logs.lines()) {
        out += line + "\n";
    }
    return out;
}

// Keeps arrival order, so back() on the result is the latest matching packet.
std::vector<json> select(const std::vector<json>& packets, const std::function<bool(const json&)>& keep)
{
    std::vector<json> out;
    std::copy_if(packets.begin(), packets.end(), std::back_inserter(out), keep);
    return out;
}

// The contains() check guards the lookup, because operator[] on a const json must not be given a
// missing key; a line with a type must therefore also have a socket.
bool of_type(const json& p, int type, const std::string& socket)
{
    return p.contains("type") && p["type"] == type && p["socket"] == socket;
}

// SO_BROADCAST of every UDP socket of this process bound to `address`, keyed by local port.
std::map<std::uint16_t, int> broadcast_flags(const std::string& address)
{
    std::map<std::uint16_t, int> flags;
    const auto wanted = asio::ip::make_address_v4(address).to_uint();
    // Descriptors belong to the process, so the test thread can see the node's sockets by number;
    // 0 to 2 are the standard streams.
    for (int fd = 3; fd < 1024; ++fd) {
        int type = 0;
        socklen_t len = sizeof(type);
        // The call fails for closed descriptors and for files that are not sockets, so those drop
        // out here too.
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_DGRAM) {
            continue;
        }
        sockaddr_in local{};
        socklen_t size = sizeof(local);
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
            local.sin_family != AF_INET || ntohl(local.sin_addr.s_addr) != wanted) {
            continue;
        }
        int on = 0;
        // getsockopt overwrites the length, so it is set again for this option.
        len = sizeof(on);
        ::getsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, &len);
        // Keyed by port, so two sockets sharing one port would count once.
        flags[ntohs(local.sin_port)] = on;
    }
    return flags;
}

// Puts layer 1 at 61.5 s of 240.25 s, 128.5 BPM, beat 3, and makes it the live layer. The texts
// contain multi-byte UTF-8 characters, so the metadata checks also cover their encoding.
void post_layers(qm::tcnet::TcnetUpdateQueue& q)
{
    q.post(u::LayerValues{61.5, 240.25, 128.5, 1.0, 1, 3});
    q.post(u::LayerTexts{"Artïst", "Tïtle \xF0\x9F\x8E\xB5", 1});
    q.post(u::LiveLayer{1});
}

// A mixer change once the peer has had time to register.
std::future<void> post_mixer_later(std::shared_ptr<qm::tcnet::TcnetUpdateQueue> q)
{
    // The caller must keep the returned future: its destructor waits for the task, so dropping it
    // would block for the full delay. The queue is captured by value and stays alive until the
    // post.
    return std::async(std::launch::async, [q] {
        std::this_thread::sleep_for(1500ms);
        q->post(u::Mixer{{1.0, 0.5, 0.0, 0.0}, 0.25});
    });
}

} // namespace

TEST(TcnetNetns, LoopbackModeAgainstThePeer)
{
    qm::test::LogCapture logs;
    // Optional so the node can be stopped in mid-test, and declared after the log capture so that
    // its shutdown is still captured.
    std::optional<Node> node;
    node.emplace("127.0.0.1");
    post_layers(*node->updates);
    // The node binds its five sockets before the checks below.
    EXPECT_TRUE(qm::test::eventually([] { return broadcast_flags("127.0.0.1").size() >= 5; }, 5s));
    // No discovery socket: 0.0.0.0:60000 is free for a socket without SO_REUSEPORT.
    {
        // The inner scope closes the probe again, so it does not hold the port while the peer
        // runs.
        asio::io_context io;
        udp::socket probe(io);
        probe.open(udp::v4());
        boost::system::error_code ec;
        probe.bind(udp::endpoint(udp::v4(), qm::tcnet::kBroadcastPort), ec);
        EXPECT_FALSE(ec) << ec.message();
    }
    const auto flags = broadcast_flags("127.0.0.1");
    EXPECT_EQ(flags.size(), 5U);
    for (const auto& [port, on] : flags) {
        EXPECT_EQ(on, 0) << "SO_BROADCAST on port " << port;
    }
    EXPECT_TRUE(flags.contains(60002) && flags.contains(60009) && flags.contains(65100));

    auto mixer_posted = post_mixer_later(node->updates);
    // Each request is a data type and a layer: 2:1 asks for metrics of layer 1, 4:7 for metadata
    // of layer 7. The 2.5 seconds leave about one second after the mixer change.
    const auto packets =
        run_peer({"--address", "127.0.0.5", "--seconds", "2.5", "--request", "2:1", "--request", "4:7"});
    mixer_posted.wait();
    // The shutdown line is written while the node stops, so the log is read only after this.
    node.reset();
    std::string all_logs;
    for (const auto& line : logs.lines()) {
        all_logs += line + "\n";
    }
    EXPECT_EQ(logs.count("info TCNet master running, broadcast=127.0.0.1"), 1U) << all_logs;
    EXPECT_FALSE(packets.empty()) << all_logs;
    EXPECT_EQ(logs.count("info TCNet shutting down"), 1U);
    EXPECT_EQ(logs.count_starting("warning"), 0U);

    const auto optins = select(packets, [](const json& p) { return of_type(p, 2, "broadcast"); });
    ASSERT_GE(optins.size(), 2U) << summary(packets, logs);
    const json& o = optins.back();
    EXPECT_EQ(o["version"], json::array({3, 5}));
    EXPECT_EQ(o["name"], "VEZIVI84");
    EXPECT_EQ(o["node_type"], 2);
    EXPECT_EQ(o["options"], 7);
    EXPECT_EQ(o["size"], 68);
    EXPECT_EQ(o["listener_port"], 65100);
    EXPECT_EQ(o["node_count"], 2); // the peer registered
    // Fifteen characters and one NUL fill 16 bytes; the NUL is appended separately because a plain
    // literal would end before it.
    EXPECT_EQ(o["vendor"], std::string("PIONEER DJ CORP") + '\0');
    EXPECT_EQ(o["device"], "DOZIRORER ADIRAV");

    const auto times = select(packets, [](const json& p) { return of_type(p, 254, "time"); });
    ASSERT_GE(times.size(), 50U); // every 20 ms for 2.5 s, with slack for a loaded machine
    // Times travel in milliseconds, so 61.5 s becomes 61500; index 0 is layer 1.
    EXPECT_EQ(times.back()["times"][0], 61500);
    EXPECT_EQ(times.back()["totals"][0], 240250);
    EXPECT_EQ(times.back()["times"][6], 61500); // layer 7 follows layer 1
    EXPECT_EQ(times.back()["beats"][6], 3);
    EXPECT_EQ(times.back()["fixed105"], 30);

    const auto statuses = select(packets, [](const json& p) { return of_type(p, 5, "broadcast"); });
    ASSERT_FALSE(statuses.empty());
    // Layer 1 and the live layer 7 have their own numbers as source, and the unused layers have 0.
    EXPECT_EQ(statuses.back()["sources"], json::array({1, 0, 0, 0, 0, 0, 7, 0}));
    EXPECT_EQ(statuses.back()["layer_names"][6], std::string("CDJ-3000") + std::string(8, '\0'));

    const auto metadata = select(packets, [](const json& p) {
        return of_type(p, 200, "data") && p["data_type"] == 4 && p["layer"] == 1;
    });
    ASSERT_FALSE(metadata.empty());
    EXPECT_EQ(metadata.back()["artist"], "Artïst");
    EXPECT_EQ(metadata.back()["title"], "Tïtle \xF0\x9F\x8E\xB5");
    const auto metrics = select(packets, [](const json& p) {
        return of_type(p, 200, "data") && p["data_type"] == 2 && p["layer"] == 1;
    });
    ASSERT_FALSE(metrics.empty());
    // Hundredths of a BPM: 128.5 * 100 = 12850.
    EXPECT_EQ(metrics.back()["bpm100"], 12850);
    EXPECT_EQ(metrics.back()["speed"], 32768);
    const auto mixer =
        select(packets, [](const json& p) { return of_type(p, 200, "data") && p["data_type"] == 150; });
    ASSERT_EQ(mixer.size(), 1U); // one change, sent once
    // Levels scale to 0..255 and the fraction is cut: 0.5 * 255 = 127.5 gives 127, and the
    // crossfader's 0.25 * 255 = 63.75 gives 63.
    EXPECT_EQ(mixer[0]["channels"], json::array({255, 127, 0, 0}));
    EXPECT_EQ(mixer[0]["crossfader"], 63);
    EXPECT_EQ(mixer[0]["mixer_name"], "VED-EDAVUZ");

    // The requests: layer 7 metadata from a fresh record although layer 7 is live.
    const auto fresh = select(packets, [](const json& p) {
        return of_type(p, 200, "data") && p["data_type"] == 4 && p["layer"] == 7 && p["title"] == "";
    });
    EXPECT_GE(fresh.size(), 1U);
    for (const auto& p : select(packets, [](const json& p) { return p["socket"] == "data"; })) {
        if (p["type"] == 200) {
            EXPECT_EQ(p["from"], "127.0.0.1:60002") << p.dump();
        } else {
            EXPECT_EQ(p["from"], "127.0.0.1:60009") << p.dump(); // the unicast OptINs
        }
    }
}

TEST(TcnetNetns, TakenPortsFallBackToEphemeralPorts)
{
    asio::io_context io;
    // Both sockets are bound before the node starts and live to the end of the test, so the fixed
    // ports stay taken throughout.
    udp::socket data(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), qm::tcnet::kDataPort));
    udp::socket listener(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), qm::tcnet::kListenerPort));
    qm::test::LogCapture logs;
    std::optional<Node> node;
    node.emplace("127.0.0.1");
    post_layers(*node->updates);
    const auto packets = run_peer({"--address", "127.0.0.5", "--seconds", "2.5"});
    node.reset();

    // Returns the replacement port named in the warning for a role, or -1 if there is no such
    // warning, which the ASSERT_GT checks catch.
    const auto warn_port = [&](const std::string& role, int port) {
        const std::string prefix = "warning TCNet " + role + " socket: 127.0.0.1:" + std::to_string(port) +
                                   " unavailable (Address already in use), using port ";
        for (const auto& line : logs.lines()) {
            if (line.rfind(prefix, 0) == 0) {
                return std::stoi(line.substr(prefix.size()));
            }
        }
        return -1;
    };
    const int data_port = warn_port("data", qm::tcnet::kDataPort);
    const int listener_port = warn_port("listener", qm::tcnet::kListenerPort);
    ASSERT_GT(data_port, 0) << "no WARN for the data port\n" << summary(packets, logs);
    ASSERT_GT(listener_port, 0) << "no WARN for the listener port";
    EXPECT_NE(listener_port, qm::tcnet::kListenerPort);

    const auto optins = select(packets, [](const json& p) { return of_type(p, 2, "broadcast"); });
    ASSERT_FALSE(optins.empty());
    EXPECT_EQ(optins.back()["listener_port"], listener_port); // the ephemeral port is announced
    const auto statuses = select(packets, [](const json& p) { return of_type(p, 5, "broadcast"); });
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back()["listener_port"], listener_port);
    // The peer registered at the announced port and gets its data from the fallback data port.
    const auto layer_data = select(packets, [](const json& p) { return of_type(p, 200, "data"); });
    ASSERT_FALSE(layer_data.empty());
    EXPECT_EQ(layer_data.back()["from"], "127.0.0.1:" + std::to_string(data_port));
}

TEST(TcnetNetns, BadBindAddressEndsTheRunWithAnError)
{
    qm::test::LogCapture logs;
    std::optional<Node> node;
    // The broadcast socket has no fallback for a foreign address, so the run ends at once instead
    // of moving to another port.
    node.emplace("10.9.9.9"); // not an address of this namespace
    EXPECT_TRUE(node->ended_by_itself(5s));
    node.reset();
    EXPECT_EQ(logs.count("error TCNet error: TCNet broadcast socket: bind 10.9.9.9:0 failed: Cannot assign "
                         "requested address"),
              1U);
}

// QM_NETNS_ADDRS gives the namespace 192.168.1.20 (the node) and 192.168.1.30 (the peer).
TEST(TcnetNetns, BroadcastModeDiscoversASlave)
{
    qm::test::LogCapture logs;
    std::optional<Node> node;
    node.emplace("192.168.1.20");
    post_layers(*node->updates);
    EXPECT_TRUE(qm::test::eventually([] { return broadcast_flags("192.168.1.20").size() >= 5; }, 5s));
    const auto flags = broadcast_flags("192.168.1.20");
    int with_broadcast = 0;
    for (const auto& [port, on] : flags) {
        // The option reads back as 0 or 1, so the sum is the number of sockets with broadcast
        // enabled.
        with_broadcast += on;
    }
    EXPECT_EQ(flags.size(), 5U);
    EXPECT_EQ(with_broadcast, 2); // the broadcast and time sockets

    const auto packets =
        run_peer({"--address", "192.168.1.30", "--announce", "broadcast", "--seconds", "2.5"});
    node.reset();
    EXPECT_EQ(logs.count("info TCNet master running, broadcast=255.255.255.255"), 1U);
    // Exactly one line is expected for the whole run; the prefix stops before the peer's port,
    // which is not fixed here.
    EXPECT_EQ(logs.count_starting("info TCNet: discovered slave at 192.168.1.30:"), 1U);
    EXPECT_EQ(logs.count_containing("could not bind 0.0.0.0:60000"), 0U);

    const auto broadcast = select(packets, [](const json& p) { return of_type(p, 2, "broadcast"); });
    ASSERT_FALSE(broadcast.empty());
    // A prefix test, because the broadcast socket binds port 0 and its source port differs from
    // run to run.
    EXPECT_EQ(broadcast.back()["from"].get<std::string>().rfind("192.168.1.20:", 0), 0U);
    EXPECT_EQ(broadcast.back()["node_count"], 2);
    // Registered through the discovery socket: unicast OptINs and layer data at the peer's own port.
    const auto unicast = select(packets, [](const json& p) { return of_type(p, 2, "data"); });
    ASSERT_FALSE(unicast.empty());
    EXPECT_EQ(unicast.back()["from"], "192.168.1.20:60009");
    const auto metadata =
        select(packets, [](const json& p) { return of_type(p, 200, "data") && p["data_type"] == 4; });
    ASSERT_FALSE(metadata.empty());
    EXPECT_EQ(metadata.back()["from"], "192.168.1.20:60002");
}
