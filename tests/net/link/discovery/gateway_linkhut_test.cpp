// Discovery end to end beside LinkHut: the gateway task with its workers, observer and responder, and the
// peers task, on the real clock. LinkHut's node reaches the change lists; its quit is a PeerLeft at once
// (its BYEBYE), its SIGKILL a time-out about 3.1 s later.
#include "net/link/discovery/gateway.hpp"
#include "net/link/discovery/peers.hpp"
#include "net/link/discovery/receive_rig.hpp"
#include "support/asio_run.hpp"
#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace qm::link;

namespace {

// LinkHut runs in the driver's pty as its direct child.
std::optional<pid_t> linkhut_child_of(pid_t driver)
{
    // Entries of /proc that are not processes have no stat file to open; the first read then fails
    // and the loop moves on. The same happens for a process that ends during the scan.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        // The stat line starts with pid, name in parentheses, state and parent pid. Splitting at
        // blanks works for "(LinkHut)"; a name with a blank in it shifts the fields, and cannot
        // equal the name sought.
        std::string pid, comm, state;
        pid_t parent = 0;
        if (stat >> pid >> comm >> state >> parent && parent == driver && comm == "(LinkHut)") {
            return static_cast<pid_t>(std::stol(pid));
        }
    }
    return std::nullopt;
}

// Wires the real gateway and the real peers task together through channels of capacity 1. Peer
// events flow from the gateway to the peers task, which updates `list` and sends change lists to
// `changes`; run_until collects those into `batches`, where the two saw_ methods search.
class LinkHutGateway : public qm::link::test::ReceiveRig
{
  protected:
    std::shared_ptr<qm::io::SteadyClock> steady = std::make_shared<qm::io::SteadyClock>();
    std::shared_ptr<PeerList> list = std::make_shared<PeerList>();
    std::optional<qm::io::QueueReceiver<PeerStateChanges>> changes;
    // The gateway holds a plain pointer to this pool, so the pool must outlive it. TearDown waits
    // for the gateway to finish before the members are destroyed.
    BlockingPool pool;
    asio::cancellation_signal stop_gateway;
    // True from just before the gateway is spawned until its completion handler runs, whether it
    // ended normally, by cancellation or by an exception.
    bool gateway_running = false;
    std::vector<PeerStateChanges> batches;

    void start_discovery()
    {
        create(16, qm::io::SystemInterfaces(), steady);
        // Must come before the GatewayRun is built, because the ping responder copies its session
        // id out of node_state there.
        node_state->set(qm::link::test::our_state());
        auto [peer_tx, peer_rx] = qm::io::make_queue<PeerEvent>(io.get_executor(), 1);
        auto [change_tx, change_rx] = qm::io::make_queue<PeerStateChanges>(io.get_executor(), 1);
        changes.emplace(std::move(change_rx));
        workers->spawn(run_peers_task(Peers{list, node_state, std::move(change_tx)}, subscribe(lifecycle),
                                      std::move(peer_rx)));
        qm::io::UdpSocketOptions options;
        auto opened = qm::io::open_udp_socket(io.get_executor(), options);
        ASSERT_TRUE(opened);
        GatewayRun run{*messenger,
                       std::make_shared<qm::io::SystemInterfaces>(),
                       &pool,
                       std::make_shared<asio::ip::udp::socket>(std::move(*opened.socket)),
                       std::make_shared<PongRoutes>(),
                       PingResponder{std::make_shared<Guarded<SessionId>>(node_state->get().session_id),
                                     std::make_shared<Guarded<GhostXForm>>(GhostXForm{1.0, {}}),
                                     std::make_shared<std::atomic<bool>>(false), steady->now()}};
        // Set before the spawn, so the completion handler's false cannot be overwritten even if
        // the gateway ended at once.
        gateway_running = true;
        asio::co_spawn(io,
                       run_peer_gateway(GatewayTimeouts{std::make_shared<PeerTimeouts>(), std::move(peer_tx),
                                                        steady, steady->now()},
                                        std::move(run), lifecycle, std::move(*events)),
                       asio::bind_cancellation_slot(stop_gateway.slot(),
                                                    [this](std::exception_ptr) { gateway_running = false; }));
        // The gateway has taken over the receiver; the reset leaves the optional empty in place of
        // a moved-from object.
        events.reset();
        qm::test::settle(io);
        ASSERT_TRUE(start());
    }

    void TearDown() override
    {
        // Cancellation only takes effect as the context runs, so the loop below keeps running it
        // until the handler has cleared the flag. When the test was skipped, the signal has no
        // handler and the flag is already false, so both steps pass straight through.
        stop_gateway.emit(asio::cancellation_type::terminal);
        EXPECT_TRUE(qm::test::run_until(io, [&] { return !gateway_running; }));
        ReceiveRig::TearDown();
    }

    // Runs the runtime for real time until `done` holds, taking the change lists as the controller would.
    template <typename Done> bool run_until(Done done, std::chrono::milliseconds limit)
    {
        // The channel is emptied before each check of `done`, so the predicate sees the newest
        // batches. It also keeps room for the peers task, as a channel of capacity 1 takes nothing
        // more while a batch lies in it.
        return qm::test::run_until(
            io,
            [&] {
                while (auto batch = changes->try_receive()) {
                    batches.push_back(std::move(*batch));
                }
                return done();
            },
            limit);
    }

    // Compares the doubles exactly, so it suits tempos that survive the conversion from
    // microseconds per beat, such as 60,000,000 / 500,000 = 120.
    bool saw_timeline_at(double bpm) const
    {
        for (const auto& batch : batches) {
            for (const auto& change : batch) {
                const auto* timeline = std::get_if<peer_state_change::SessionTimeline>(&change);
                if (timeline != nullptr && timeline->timeline.tempo.value == bpm) {
                    return true;
                }
            }
        }
        return false;
    }
    bool saw_peer_left() const
    {
        for (const auto& batch : batches) {
            // Matches a batch that holds one PeerLeft and nothing else; a PeerLeft beside other
            // changes in the same batch would not count.
            if (batch == PeerStateChanges{peer_state_change::PeerLeft{}}) {
                return true;
            }
        }
        return false;
    }
};

// Owns both the path and the descriptor. A leftover file of the same name is removed first, and fd
// stays -1 if creating or opening the FIFO fails, which the test checks before it uses it.
struct Fifo
{
    std::filesystem::path path;
    int fd = -1;
    explicit Fifo(std::filesystem::path p) : path(std::move(p))
    {
        std::filesystem::remove(path);
        if (::mkfifo(path.c_str(), 0600) == 0) {
            // Opening for reading and writing keeps a writer on the FIFO for the object's whole
            // life, so a reader does not see end of file between two lines.
            fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); // never blocks on a FIFO
        }
    }
    ~Fifo()
    {
        if (fd >= 0) {
            ::close(fd);
        }
        std::filesystem::remove(path);
    }
    bool write_line(const std::string& line) const
    {
        const std::string text = line + "\n";
        // A short write or an error such as a full pipe counts as failure; there is no retry.
        return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
};

TEST_F(LinkHutGateway, ItsNodeReachesThePeerListLeavesAtOnceOnQuitAndTimesOutWhenKilled)
{
    if (!std::filesystem::exists("/usr/bin/LinkHut") || !std::filesystem::exists("/usr/bin/jackd")) {
        GTEST_SKIP() << "LinkHut (ableton-link-utils) or jackd (jackd2) is not installed";
    }
    start_discovery();
    const qm::test::LogCapture log({qm::log::target_logger(kGatewayLogTarget)}, 10'000);

    // Both rounds use the same running gateway, so the second depends on the first having left the
    // peer list empty.
    for (const bool kill_it : {false, true}) {
        SCOPED_TRACE(kill_it ? "SIGKILL" : "q");
        // Without this, the PeerLeft of the first round would satisfy the wait of the second at
        // once.
        batches.clear();
        // The process id and the suffix keep parallel test runs, and the two rounds, from sharing
        // a FIFO; the server name below is built the same way.
        const Fifo keys(std::filesystem::temp_directory_path() /
                        ("qm-linkhut-keys-" + std::to_string(::getpid()) + (kill_it ? "-k" : "-q")));
        ASSERT_GE(keys.fd, 0);
        qm::test::ChildProcess::Options options;
        options.input = keys.path;
        const std::string server = "qm-linkhut-gw-" + std::to_string(::getpid()) + (kill_it ? "k" : "q");
        auto linkhut = qm::test::ChildProcess::start(
            {"/usr/bin/python3", (qm::test::source_dir() / "tests/support/linkhut-driver").string(),
             "--server", server, "--keys", "a", "--seconds", "30"},
            options);
        ASSERT_TRUE(linkhut);
        // Waits for the change list and the peer list together; front() below needs a list that is
        // not empty.
        ASSERT_TRUE(run_until([&] { return saw_timeline_at(120.0) && !list->get().empty(); }, 20s))
            << "LinkHut's node never reached the change lists";
        const std::string node = fmt_node_id_hex(list->get().front().node_id);
        while (linkhut->read_line(1ms)) {
        }

        const auto began = std::chrono::steady_clock::now();
        if (kill_it) {
            const auto pid = linkhut_child_of(linkhut->pid());
            // The signal must go to LinkHut itself. The driver is only its parent, and
            // linkhut->pid() is the driver's.
            ASSERT_TRUE(pid);
            ASSERT_EQ(::kill(*pid, SIGKILL), 0);
        } else {
            ASSERT_TRUE(keys.write_line("q"));
        }
        ASSERT_TRUE(run_until([&] { return saw_peer_left(); }, 6s));
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_TRUE(list->get().empty());
        if (kill_it) {
            EXPECT_EQ(log.count("info pruning peer " + node), 1U);
            // The time-out is at most 3 s after the last state received, and pruning follows 100
            // ms later, so about 3.1 s. The lower bound leaves 300 ms for the age of that last
            // state at the moment of the kill, the upper one 400 ms for delays.
            EXPECT_GE(took, 2800ms);
            EXPECT_LE(took, 3500ms);
        } else {
            EXPECT_EQ(log.count("info Successfully sent PeerLeft event for peer " + node), 1U);
            // One second is well below the 3.1 s of a time-out, so passing shows that the BYEBYE
            // did it and not the pruning.
            EXPECT_LE(took, 1s);
        }
        std::cerr << (kill_it ? "SIGKILL" : "q")
                  << " to PeerLeft: " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                  << " ms\n";
        EXPECT_TRUE(linkhut->stop(5s).has_value());
    }
}

} // namespace
