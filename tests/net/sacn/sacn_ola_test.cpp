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

#include <filesystem>

#include <csignal>
#include <thread>

namespace asio = boost::asio;
namespace fs = std::filesystem;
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

// olad's recorder keeps the whole first frame our sender sends; ola_trigger, which runs a command as
// soon as a slot takes a value, shows each change arriving while the sender runs (olad hands a busy
// recorder about one frame a second, so the recorder alone cannot tell when a change got through).
TEST_F(OlaPeer, RecordsOurSlots)
{
    ola({"ola_patch", "-d", device, "-p", "0", "-i", "-u", "3"});
    const auto show = dir.path() / "show.txt";
    auto recorder = ChildProcess::start(olad->command({"ola_recorder", "-r", show.string(), "-u", "3"}),
                                        dir.path() / "recorder.out");
    ASSERT_TRUE(recorder);
    const auto seen = [this](const std::string& name) { return dir.path() / ("seen-" + name); };
    const auto triggers = dir.path() / "triggers.conf";
    qm::test::write_text(triggers, "1 10 `'/usr/bin/touch' '" + seen("first").string() + "'`\n" +
                                       "3 30 `'/usr/bin/touch' '" + seen("third").string() + "'`\n" +
                                       "512 255 `'/usr/bin/touch' '" + seen("last").string() + "'`\n");
    auto trigger = ChildProcess::start(olad->command({"ola_trigger", "-u", "3", triggers.string()}),
                                       dir.path() / "trigger.out");
    ASSERT_TRUE(trigger);
    const auto peer_output = [&] {
        return "--- olad ---\n" + olad->output() + "--- ola_trigger ---\n" +
               qm::test::read_text(dir.path() / "trigger.out") + "--- ola_recorder ---\n" +
               qm::test::read_text(dir.path() / "recorder.out");
    };

    asio::io_context io;
    qm::io::SteadyClock clock;
    auto [commands, queue] = qm::net::make_queue<qm::sacn::SacnCommand>(io.get_executor());
    asio::co_spawn(io, run_sacn_sender(std::move(queue), clock, Cid{3}), asio::detached);
    (void)commands.try_send(qm::sacn::sacn_command::SetInterface{our_ip.to_uint()});
    (void)commands.try_send(qm::sacn::sacn_command::SetValues{{10, 20, 30}, 3, 1});
    // The sender repeats the universe every second, so a client that registers late still sees it.
    ASSERT_TRUE(pump_until(
        io, [&] { return fs::exists(seen("first")) && fs::exists(seen("third")); }, 15s))
        << peer_output();
    ASSERT_FALSE(fs::exists(seen("last")));
    (void)commands.try_send(qm::sacn::sacn_command::SetValues{{255}, 3, 512});
    EXPECT_TRUE(pump_until(
        io, [&] { return fs::exists(seen("last")); }, 10s))
        << "the last slot never reached olad\n"
        << peer_output();
    // One more keep-alive, so that the recorder has a frame behind the first.
    pump_until(
        io, [] { return false; }, 1200ms);

    recorder->signal(SIGINT);
    ASSERT_TRUE(recorder->wait_exit(5000ms));
    const std::string recorded = qm::test::read_text(show);
    std::string first = "3 10,20,30";
    for (int i = 3; i < 512; ++i) {
        first += ",0";
    }
    EXPECT_NE(recorded.find(first + "\n"), std::string::npos) << recorded.substr(0, 400) << peer_output();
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
