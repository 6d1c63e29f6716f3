// sACN against OLA's olad in a namespace with a veth pair (tests/support/netns-run, QM_NETNS_VETH):
// olad records what our sender sends, and olad's output moves our control listener's channel.
#include "net/sacn/sacn_listener.hpp"
#include "net/sacn/sacn_sender.hpp"

#include "messages/testing/recording_sender.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace qm::sacn;
using namespace std::chrono_literals;
using Numeric = qm::mediator_message::Numeric;
using qm::test::ChildProcess;

namespace {

std::vector<std::string> as_nobody(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return argv;
}

class OlaPeer : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const char* peer = std::getenv("QM_NETNS_PEER_IP");
        const char* ours = std::getenv("QM_NETNS_OUR_IP");
        if (peer == nullptr || ours == nullptr) {
            GTEST_SKIP() << "not inside a namespace with a veth pair";
        }
        if (!qm::test::run_to_end({"olad", "--version"}, 5000ms)) {
            GTEST_SKIP() << "olad (package ola) is not installed";
        }
        our_ip = asio::ip::make_address_v4(ours);
        fs::permissions(dir.path(), fs::perms::all);
        qm::test::write_text(dir.path() / "ola-e131.conf",
                             std::string("enabled = true\nip = ") + peer + "\nrevision = 0.46\n");
        fs::permissions(dir.path() / "ola-e131.conf", fs::perms::all);
        olad = ChildProcess::start(
            as_nobody({"olad", "-c", dir.path().string(), "--no-http", "--no-register-with-dns-sd"}),
            dir.path() / "olad.out");
        ASSERT_TRUE(olad);
        for (int i = 0; i < 100 && !e131_ready(); ++i) {
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(e131_ready()) << qm::test::read_text(dir.path() / "olad.out");
    }

    void TearDown() override
    {
        if (olad) {
            olad->stop(5000ms);
        }
    }

    bool e131_ready()
    {
        const auto run = qm::test::run_to_end(as_nobody({"ola_dev_info"}), 5000ms);
        return run && run->exit_code == 0 && run->output.find("E1.31") != std::string::npos;
    }

    void ola(const std::vector<std::string>& argv)
    {
        const auto run = qm::test::run_to_end(as_nobody(argv), 10000ms);
        ASSERT_TRUE(run && run->exit_code == 0) << argv[0] << ": " << (run ? run->output : "did not run");
    }

    qm::test::TempDir dir{"qm-ola"};
    asio::ip::address_v4 our_ip;
    std::optional<ChildProcess> olad;
};

} // namespace

TEST_F(OlaPeer, RecordsOurSlots)
{
    ola({"ola_patch", "-d", "1", "-p", "0", "-i", "-u", "3"});
    const auto show = dir.path() / "show.txt";
    auto recorder = ChildProcess::start(as_nobody({"ola_recorder", "-r", show.string(), "-u", "3"}),
                                        dir.path() / "recorder.out");
    ASSERT_TRUE(recorder);
    std::this_thread::sleep_for(500ms);

    asio::io_context io;
    qm::io::SteadyClock clock;
    auto [commands, queue] = qm::net::make_queue<qm::SacnCommand>(io.get_executor());
    asio::co_spawn(io, run_sacn_sender(std::move(queue), clock, Cid{3}), asio::detached);
    (void)commands.try_send(qm::sacn_command::SetInterface{our_ip.to_uint()});
    (void)commands.try_send(qm::sacn_command::SetValues{{10, 20, 30}, 3, 1});
    io.run_for(1500ms);

    recorder->signal(SIGINT);
    ASSERT_TRUE(recorder->wait_exit(5000ms));
    const std::string recorded = qm::test::read_text(show);
    std::string slots = "3 10,20,30";
    for (int i = 3; i < 512; ++i) {
        slots += ",0";
    }
    EXPECT_NE(recorded.find(slots + "\n"), std::string::npos)
        << recorded.substr(0, 200) << qm::test::read_text(dir.path() / "recorder.out");
}

TEST_F(OlaPeer, MovesTheLiveDeckChannel)
{
    ola({"ola_patch", "-d", "1", "-p", "0", "-u", "1"});
    asio::io_context io;
    qm::io::SystemInterfaces interfaces;
    qm::io::SteadyClock clock;
    struct Watch
    {
        std::uint16_t channel = 0;
        std::shared_ptr<qm::testing::RecordingMediatorSender> mediator =
            std::make_shared<qm::testing::RecordingMediatorSender>();
        std::optional<qm::io::StopSource> stop;
    };
    // Channel 5 is missing from OLA's packets, which carry only the slots that were set.
    Watch watches[2];
    watches[1].channel = 5;
    for (auto& w : watches) {
        auto [source, token] = qm::io::make_stop_channel(io.get_executor());
        w.stop.emplace(std::move(source));
        asio::co_spawn(io,
                       run_sacn_control_listener({our_ip.to_string(), 1, w.channel}, w.mediator,
                                                 std::move(token), nullptr, interfaces, clock),
                       asio::detached);
    }
    io.run_for(200ms);
    std::vector<double> posted;
    for (const char* value : {"2", "9", "2"}) {
        ola({"ola_streaming_client", "-u", "1", "-d", value});
        io.restart();
        io.run_for(1200ms);
    }
    for (const auto& m : watches[0].mediator->posted()) {
        posted.push_back(std::get<Numeric>(m).value);
    }
    EXPECT_EQ(posted, (std::vector<double>{2.0, 2.0}));
    EXPECT_TRUE(watches[1].mediator->posted().empty());
    for (auto& w : watches) {
        w.stop->request_stop();
    }
    io.restart();
    io.run_for(100ms);
}
