// sACN against OLA's olad in the peer namespace of tests/support/netns-run's veth mode, so every
// packet crosses the veth: olad records what our sender sends, and olad's output moves our control
// listener's channel.
#include "net/sacn/sacn_listener.hpp"
#include "net/sacn/sacn_sender.hpp"

#include "messages/testing/recording_sender.hpp"
#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/ola_peer.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <thread>

namespace asio = boost::asio;
using namespace qm::sacn;
using namespace std::chrono_literals;
using Numeric = qm::mediator_message::Numeric;
using qm::test::ChildProcess;

namespace {

class OlaPeer : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const auto ns = qm::test::veth_namespace();
        if (!ns) {
            GTEST_SKIP() << "not inside netns-run's veth namespaces (QM_NETNS_VETH=1)";
        }
        if (!qm::test::ola_installed()) {
            GTEST_SKIP() << "olad (package ola) is not installed";
        }
        our_ip = asio::ip::make_address_v4(ns->our_ip);
        std::string error;
        olad = qm::test::OlaPeer::start(*ns, dir.path(), error);
        ASSERT_TRUE(olad) << error;
        device = std::to_string(olad->e131_device());
    }

    void ola(const std::vector<std::string>& argv)
    {
        const auto failure = olad->run(argv);
        ASSERT_FALSE(failure) << *failure << "\n--- olad ---\n" << olad->output();
    }

    // Runs the io_context in short steps until `done` holds or `limit` has passed.
    template <typename Done> bool pump_until(asio::io_context& io, Done done, std::chrono::milliseconds limit)
    {
        return qm::test::eventually(
            [&] {
                io.restart();
                io.run_for(20ms);
                return done();
            },
            limit, 0ms);
    }

    qm::test::TempDir dir{"qm-ola"};
    asio::ip::address_v4 our_ip;
    std::optional<qm::test::OlaPeer> olad;
    std::string device;
};

} // namespace

TEST_F(OlaPeer, RecordsOurSlots)
{
    ola({"ola_patch", "-d", device, "-p", "0", "-i", "-u", "3"});
    const auto show = dir.path() / "show.txt";
    auto recorder = ChildProcess::start(olad->command({"ola_recorder", "-r", show.string(), "-u", "3"}),
                                        dir.path() / "recorder.out");
    ASSERT_TRUE(recorder);
    // ola_recorder writes nothing until data arrives and says nothing once it has registered for the
    // universe: it gets a moment, and the universe is kept alive (every second) long enough that a
    // late registration still records it.
    std::this_thread::sleep_for(500ms);

    asio::io_context io;
    qm::io::SteadyClock clock;
    auto [commands, queue] = qm::net::make_queue<qm::SacnCommand>(io.get_executor());
    asio::co_spawn(io, run_sacn_sender(std::move(queue), clock, Cid{3}), asio::detached);
    (void)commands.try_send(qm::sacn_command::SetInterface{our_ip.to_uint()});
    (void)commands.try_send(qm::sacn_command::SetValues{{10, 20, 30}, 3, 1});
    io.run_for(2500ms);
    // olad hands a busy recorder about one frame a second: each value is held for several.
    (void)commands.try_send(qm::sacn_command::SetValues{{255}, 3, 512});
    io.restart();
    io.run_for(3500ms);
    // A further change behind it: the recorder may hold a frame until the next one comes.
    (void)commands.try_send(qm::sacn_command::SetValues{{254}, 3, 512});
    io.restart();
    io.run_for(1500ms);

    recorder->signal(SIGINT);
    ASSERT_TRUE(recorder->wait_exit(5000ms));
    const std::string recorded = qm::test::read_text(show);
    std::string first = "3 10,20,30";
    for (int i = 3; i < 512; ++i) {
        first += ",0";
    }
    std::string last = first.substr(0, first.size() - 1) + "255";
    EXPECT_NE(recorded.find(first + "\n"), std::string::npos)
        << recorded.substr(0, 400) << qm::test::read_text(dir.path() / "recorder.out");
    EXPECT_NE(recorded.find(last + "\n"), std::string::npos)
        << "the last slot never reached olad\n"
        <<
        [&recorded] {
            // Each line shortened to its start and end.
            std::string lines;
            std::size_t at = 0;
            while (at < recorded.size()) {
                const std::size_t end = std::min(recorded.find('\n', at), recorded.size());
                const std::string line = recorded.substr(at, end - at);
                lines += line.size() > 40 ? line.substr(0, 12) + "..." + line.substr(line.size() - 12) : line;
                lines += '\n';
                at = end + 1;
            }
            return lines;
        }()
        << " (" << recorded.size() << " bytes, " << std::count(recorded.begin(), recorded.end(), '\n')
        << " lines)\n"
        << qm::test::read_text(dir.path() / "recorder.out");
}

// OLA sends only the slots that were set (here one), so a listener watching slot 5 never sees its
// slot and posts nothing; the one watching slot 0 sees 2, 9, 2 and posts 2, nothing, 2.
TEST_F(OlaPeer, MovesTheLiveDeckChannel)
{
    ola({"ola_patch", "-d", device, "-p", "0", "-u", "1"});
    asio::io_context io;
    qm::io::SystemInterfaces interfaces;
    qm::io::SteadyClock clock;
    struct Watch
    {
        std::uint16_t channel = 0;
        std::shared_ptr<qm::testing::RecordingMediatorSender> mediator =
            std::make_shared<qm::testing::RecordingMediatorSender>();
        std::optional<qm::io::StopSource> stop;
        bool joined = false;
    };
    Watch watches[2];
    watches[1].channel = 5;
    for (auto& w : watches) {
        auto [source, token] = qm::io::make_stop_channel(io.get_executor());
        w.stop.emplace(std::move(source));
        asio::co_spawn(io,
                       run_sacn_control_listener({our_ip.to_string(), 1, w.channel}, w.mediator,
                                                 std::move(token), nullptr, interfaces, clock,
                                                 [&w] { w.joined = true; }),
                       asio::detached);
    }
    ASSERT_TRUE(pump_until(
        io, [&] { return watches[0].joined && watches[1].joined; }, 2s));
    auto posted = [&] {
        std::vector<double> values;
        for (const auto& m : watches[0].mediator->posted()) {
            values.push_back(std::get<Numeric>(m).value);
        }
        return values;
    };

    std::string error;
    auto stream = qm::test::OlaStreamingClient::start(*olad, 1, error);
    ASSERT_TRUE(stream) << error;
    ASSERT_TRUE(stream->send("2"));
    EXPECT_TRUE(pump_until(
        io, [&] { return posted().size() == 1; }, 5s));
    ASSERT_TRUE(stream->send("9"));
    pump_until(
        io, [] { return false; }, 500ms);
    EXPECT_EQ(posted().size(), 1U) << "a value above 6 was posted";
    // Only a remembered 9 makes this 2 a change.
    ASSERT_TRUE(stream->send("2"));
    EXPECT_TRUE(pump_until(
        io, [&] { return posted().size() == 2; }, 5s));
    pump_until(
        io, [] { return false; }, 200ms);

    EXPECT_EQ(posted(), (std::vector<double>{2.0, 2.0})) << olad->output();
    for (const auto& m : watches[0].mediator->posted()) {
        EXPECT_EQ(std::get<Numeric>(m).key, qm::kMediatorKeyLiveDeck);
    }
    EXPECT_TRUE(watches[1].mediator->posted().empty()) << "a slot OLA never sent was read";
    for (auto& w : watches) {
        w.stop->request_stop();
    }
    io.restart();
    io.run_for(100ms);
}
