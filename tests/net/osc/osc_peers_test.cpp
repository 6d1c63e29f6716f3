// OSC against liblo's own tools inside a private network namespace: oscsend drives our listener on
// its fixed port, and oscdump receives what our send tasks write. The listener's slot is restarted on
// that port while datagrams arrive.
#include "net/osc/osc_codec.hpp"
#include "net/osc/osc_commands.hpp"
#include "net/osc/osc_listener.hpp"
#include "net/osc/osc_output.hpp"
#include "net/osc/osc_services.hpp"

#include "messages/testing/recording_sender.hpp"
#include "support/eventually.hpp"
#include "support/liblo_tools.hpp"
#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace asio = boost::asio;
using asio::ip::udp;
using qm::MediatorMessage;
using qm::OscMessage;
using qm::OscPacket;
using Numeric = qm::mediator_message::Numeric;
using Text = qm::mediator_message::String;
using qm::test::eventually;
using qm::test::LogCapture;
using namespace std::chrono_literals;

namespace {

// Exercises OSC input and output over real UDP sockets, with the io_context on a second thread and
// the checks on the test thread. Work on the io_context is handed over by on_thread, which blocks
// until it has run; effects that come later, such as a post, a log line or the end of a run, are
// polled with eventually. The listener fixture holds one stop source, one running flag and one
// ended flag, so a test that overlaps two runs must first set the earlier run's source and flag
// aside. The listener tests share one fixed port.
constexpr std::uint16_t kListenPort = 8000;
constexpr std::uint16_t kDumpPort = 9000;

// An io_context running on a thread of its own, as the network thread does.
class NetworkThread
{
  public:
    // The work guard keeps run() from returning while nothing is queued yet. Members are built in
    // declaration order, so io and guard_ exist before the thread starts using them; keep thread_
    // last.
    NetworkThread() : guard_(asio::make_work_guard(io)), thread_([this] { io.run(); }) {}
    ~NetworkThread()
    {
        // stop() makes run() return even when a coroutine is still waiting on a socket. The join
        // has to come before thread_ is destroyed, since destroying a joinable std::thread
        // terminates the program.
        guard_.reset();
        io.stop();
        thread_.join();
    }

    // Runs `f` on the network thread and waits for it.
    template <typename F> auto on_thread(F f)
    {
        // The packaged_task carries the return value, or an exception thrown by `f`, back to the
        // caller through the future. Never call this from the network thread itself: it would wait
        // for a task that only it can run.
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        asio::post(io, [&task] { task(); });
        return result.get();
    }

    asio::io_context io;

  private:
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

class OscListenerRun : public ::testing::Test
{
  protected:
    void start(std::string address, std::uint16_t port = kListenPort)
    {
        // Set before the run begins, so a false seen later was written by the run itself and is
        // not just the initial value.
        running->store(true);
        net.on_thread([&] {
            auto [source, token] = qm::io::make_stop_channel(net.io.get_executor());
            stop.emplace(std::move(source));
            asio::co_spawn(
                net.io,
                qm::osc::run_osc_listener(std::move(address), port, mediator, std::move(token), running),
                [this](std::exception_ptr, qm::Result<void> r) {
                    // The text is written before the atomic `ended`, and the test thread reads it
                    // only after seeing `ended` true. That order is what lets result_text be a
                    // plain string shared by two threads.
                    result_text = r ? std::string("ok") : r.error();
                    ended = true;
                });
            return 0;
        });
    }

    void stop_run()
    {
        net.on_thread([&] {
            stop->request_stop();
            return 0;
        });
        ASSERT_TRUE(eventually([&] { return ended.load(); }));
    }

    // Sends with oscsend and waits until the listener has posted something after it: a marker
    // message follows, so warned and ignored messages are known to be handled too.
    std::vector<MediatorMessage> oscsend(const std::vector<std::string>& args)
    {
        EXPECT_TRUE(qm::test::oscsend(kListenPort, args)) << args[0];
        // For an ignored command such as /deck/record_cue with 6.5, the marker is the only post,
        // so the result is an empty vector. Without it, "nothing posted" could not be told from
        // "not handled yet". No test case may itself send 99 to this address, or the wait could
        // end early.
        EXPECT_TRUE(qm::test::oscsend(kListenPort, {"/deck/select_b", "i", "99"}));
        const Numeric marker_post{4, 0, 99.0};
        EXPECT_TRUE(eventually([&] {
            const auto posted = mediator->posted();
            return !posted.empty() && posted.back() == MediatorMessage{marker_post};
        }));
        auto posted = mediator->take();
        // The marker is last when the wait succeeded, so dropping the last element leaves just the
        // posts caused by `args`.
        if (!posted.empty()) {
            posted.pop_back();
        }
        return posted;
    }

    NetworkThread net;
    std::shared_ptr<qm::testing::RecordingMediatorSender> mediator =
        std::make_shared<qm::testing::RecordingMediatorSender>();
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    std::optional<qm::io::StopSource> stop;
    std::atomic<bool> ended{false};
    std::string result_text;
};

} // namespace

TEST_F(OscListenerRun, OscsendDrivesEachAddress)
{
    if (!qm::test::run_to_end({"oscsend", "-", "/x"})) {
        GTEST_SKIP() << "oscsend cannot run here";
    }
    // Created before the listener starts, so that the lines logged while binding are captured.
    LogCapture log;
    start("127.0.0.1");
    ASSERT_TRUE(eventually([&] { return log.count("info OSC listener bound to 127.0.0.1:8000") == 1; }));
    EXPECT_EQ(
        log.count("warning OSC listener bound to loopback 127.0.0.1:8000; OSC from other machines will not "
                  "be received"),
        1U);

    struct Case
    {
        std::vector<std::string> args;
        std::vector<MediatorMessage> posts;
    };
    // A missing argument and the tags T and h all read as 0, so "/live T" posts 0 and not 1. A
    // fractional deck is rounded: 2.5 becomes deck 3, while 6.5 would become 7 and is refused with
    // a warning that quotes the value as sent. Addresses match by case, so /Deck/Select posts
    // nothing.
    const Case cases[] = {
        {{"/deck/select", "i", "2"}, {Numeric{0, 0, 2.0}}},
        {{"/deck/select", "f", "3"}, {Numeric{0, 0, 3.0}}},
        {{"/deck/select"}, {Numeric{0, 0, 0.0}}},
        {{"/deck/select_b", "d", "1"}, {Numeric{4, 0, 1.0}}},
        {{"/live", "i", "1"}, {Numeric{1, 0, 1.0}}},
        {{"/live", "T"}, {Numeric{1, 0, 0.0}}},
        {{"/live", "h", "1"}, {Numeric{1, 0, 0.0}}},
        {{"/deck/record_cue", "f", "2.5"}, {Text{2, 3, ""}}},
        {{"/deck/add_to_setlist", "i", "5"}, {Text{3, 5, ""}}},
        {{"/deck/record_cue", "f", "6.5"}, {}},
        {{"/deck/add_to_setlist", "i", "0"}, {}},
        {{"/Deck/Select", "i", "1"}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oscsend(c.args), c.posts) << c.args[0];
    }
    EXPECT_EQ(log.count("warning OSC /deck/record_cue: deck argument 6.5 out of range 1-6"), 1U);
    EXPECT_EQ(log.count("warning OSC /deck/add_to_setlist: deck argument 0 out of range 1-6"), 1U);

    // Random bytes are warned about and the listener goes on.
    {
        // This context is never run: send_to is synchronous and needs it only to construct the
        // socket. The first byte is neither '/' nor '#', so the datagram can start neither an OSC
        // message nor a bundle.
        asio::io_context local;
        udp::socket sender(local, udp::endpoint(udp::v4(), 0));
        const std::uint8_t junk[] = {0x9c, 0x41, 0x07, 0xee, 0x13, 0x00, 0x5a, 0xff};
        sender.send_to(asio::buffer(junk),
                       udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), kListenPort));
    }
    // Besides showing that the listener still receives, this call waits for a marker sent after
    // the junk, so the decode warning is already logged when it is counted below.
    EXPECT_EQ(oscsend({"/deck/select", "i", "1"}), (std::vector<MediatorMessage>{Numeric{0, 0, 1.0}}));
    EXPECT_EQ(log.count_starting("warning OSC decode error: "), 1U);
    EXPECT_TRUE(running->load());

    stop_run();
    EXPECT_EQ(result_text, "ok");
    EXPECT_FALSE(running->load());
    EXPECT_EQ(log.count_starting("error "), 0U);
}

TEST_F(OscListenerRun, StartFailuresTurnInputOff)
{
    struct Case
    {
        std::string address;
        std::string error;
    };
    // The first address fails as syntax, because a host name is not a numeric address. The second
    // parses but belongs to a range reserved for documentation, so no local interface holds it and
    // the failure comes from bind.
    const Case cases[] = {
        {"localhost",
         "invalid OSC listen address localhost:8000 (invalid socket address syntax); OSC input is off"},
        {"192.0.2.1",
         "could not bind OSC listener to 192.0.2.1:8000 (Cannot assign requested address); OSC input "
         "is off. If this machine's IP changed, re-pick the OSC listen address in settings"},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case keeps the expected count at exactly one.
        LogCapture log;
        ended = false;
        start(c.address);
        ASSERT_TRUE(eventually([&] { return ended.load(); }));
        EXPECT_EQ(result_text, c.error);
        EXPECT_FALSE(running->load());
        EXPECT_EQ(log.count("error OSC Listener error: " + c.error), 1U);
    }

    // A port already held: the second listener fails, the first keeps running.
    LogCapture log;
    ended = false;
    start("0.0.0.0");
    ASSERT_TRUE(eventually([&] { return log.count("info OSC listener bound to 0.0.0.0:8000") == 1; }));
    EXPECT_EQ(log.count_starting("warning OSC listener bound to loopback"), 0U);
    // start() replaces `stop`, and dropping a source ends its run. Moving the first source out
    // keeps the first listener alive while the second one starts.
    auto first_stop = std::move(stop);
    ended = false;
    auto second_flag = std::make_shared<std::atomic<bool>>(true);
    // After the swap the names are crossed: `running` is the flag handed to the second run, and
    // `second_flag` is the one the first listener still holds. The checks below therefore expect
    // false from `running` and true from `second_flag`.
    std::swap(running, second_flag);
    start("127.0.0.1");
    ASSERT_TRUE(eventually([&] { return ended.load(); }));
    EXPECT_EQ(result_text,
              "could not bind OSC listener to 127.0.0.1:8000 (Address already in use); OSC input is "
              "off. If this machine's IP changed, re-pick the OSC listen address in settings");
    EXPECT_FALSE(running->load());
    EXPECT_TRUE(second_flag->load());

    // Dropping the stop source ends the first run as a stop does.
    ended = false;
    net.on_thread([&] {
        first_stop.reset();
        return 0;
    });
    ASSERT_TRUE(eventually([&] { return ended.load(); }));
    EXPECT_EQ(result_text, "ok");
    EXPECT_FALSE(second_flag->load());
}

// oscdump receives what the send tasks write: the program's three messages, a bundle and a
// grandMA3 command line.
TEST(OscOutputPeer, OscdumpReceivesOurMessages)
{
    auto dump = qm::test::Oscdump::start(kDumpPort);
    if (!dump) {
        GTEST_SKIP() << "oscdump cannot run here";
    }
    NetworkThread net;
    // Port 0 lets the system choose a free source port, so the sending socket cannot collide with
    // the port oscdump holds.
    auto socket =
        net.on_thread([&] { return std::make_shared<udp::socket>(net.io, udp::endpoint(udp::v4(), 0)); });
    qm::osc::OscOutputs outputs;
    outputs.set_osc_target(qm::osc::SetOscTarget{kDumpPort, "127.0.0.1"});
    // Both targets point at the one oscdump, so a single stream of lines shows ordinary OSC and
    // grandMA3 output in the order received.
    outputs.set_ma3_target(qm::osc::SetMa3Target{kDumpPort, "127.0.0.1"});
    outputs.set_ma3_command(qm::osc::SetMa3Command{"Master 3.1 at BPM $BPM"});
    outputs.set_ma3_enabled(qm::osc::SetMa3Enabled{true});

    // A missing line becomes a text that matches no expectation, so the check fails with a
    // readable difference instead of reading an empty optional.
    const auto next = [&] { return dump->next().value_or("<nothing>"); };
    const auto send = [&](const OscPacket& packet) {
        net.on_thread([&] {
            outputs.send_osc(qm::osc::SendOsc{packet}, true, socket);
            return 0;
        });
    };
    // UDP sent before oscdump has bound its port is simply lost, so nothing is checked until a
    // probe has come through.
    ASSERT_TRUE(dump->await_ready([&] {
        send(OscPacket{OscMessage{"/probe", {}}});
    })) << "oscdump never received the probe";

    send(OscPacket{OscMessage{"/quillmarsh/beat", {17.0F, 128.0F}}});
    EXPECT_EQ(next(), "/quillmarsh/beat ff 17.000000 128.000000");
    send(OscPacket{
        OscMessage{"/quillmarsh/meta/2", {std::string("Title"), std::string("Artist"), std::string("")}}});
    EXPECT_EQ(next(), "/quillmarsh/meta/2 sss \"Title\" \"Artist\" \"\"");
    send(OscPacket{OscMessage{"/quillmarsh/control", {1.0F, 0.5F, 0.0F, 0.25F, 0.5F, 0.0F, 1.0F}}});
    EXPECT_EQ(next(),
              "/quillmarsh/control fffffff 1.000000 0.500000 0.000000 0.250000 0.500000 0.000000 1.000000");
    // One bundle yields two lines, because oscdump prints its messages one by one. The literal 2.5
    // is a double and arrives with tag d, unlike the float values above, which arrive with tag f.
    send(OscPacket{qm::OscBundle{
        1, {OscPacket{OscMessage{"/a", {std::int32_t{1}}}}, OscPacket{OscMessage{"/b", {2.5}}}}}});
    EXPECT_EQ(next(), "/a i 1");
    EXPECT_EQ(next(), "/b d 2.500000");
    net.on_thread([&] {
        // The $BPM placeholder is filled in with two decimals, so 127.456 is sent as 127.46. The
        // message after it carries its own port and address and does not use the configured
        // target.
        outputs.send_ma3_bpm(qm::osc::Ma3Bpm{127.456}, socket);
        outputs.send_osc_to(
            qm::osc::SendOscTo{kDumpPort, OscPacket{OscMessage{"/to", {std::int32_t{-3}}}}, "127.0.0.1"},
            socket);
        return 0;
    });
    EXPECT_EQ(next(), "/gma3/cmd s \"Master 3.1 at BPM 127.46\"");
    EXPECT_EQ(next(), "/to i -3");
}

// The listener slot as the settings' Apply drives it: a stop and a start (or a start that replaces the
// running listener) on the same address, over and over, while a console keeps sending. Every command
// completes, every start binds (never "Address already in use"), and the last listener receives.
TEST(OscListenerSlot, RestartsOnItsAddressWhileDatagramsArrive)
{
    constexpr int kRounds = 1000;
    LogCapture log({qm::log::logger("networking")}, 4 * kRounds);
    NetworkThread net;
    auto mediator = std::make_shared<qm::testing::RecordingMediatorSender>();
    auto service = qm::osc::make_listener_service(qm::osc::osc_listener_task());
    // The reference form of dynamic_cast throws std::bad_cast if the service does not take
    // OscListenerCommand, so a mismatch fails here and not at the first command.
    auto& slot = dynamic_cast<qm::net::TypedNetService<qm::osc::OscListenerCommand>&>(*service);
    net.on_thread([&] {
        service->attach(
            qm::net::NetServiceContext{net.io.get_executor(), nullptr, nullptr, mediator, nullptr});
        return 0;
    });
    const auto handled = [&](qm::osc::OscListenerCommand command) {
        // Shared with the completion handler, which may still run after the wait below has given
        // up and this call has returned.
        auto done = std::make_shared<std::atomic<bool>>(false);
        net.on_thread([&] {
            asio::co_spawn(net.io, slot.on_command(std::move(command)),
                           [done](std::exception_ptr) { *done = true; });
            return 0;
        });
        return eventually([&] { return done->load(); });
    };
    const udp::endpoint listener(asio::ip::make_address_v4("127.0.0.1"), kListenPort);

    // An address the table does not know: handled and dropped without a post or a warning.
    const auto unknown = qm::osc::encode_osc_packet(OscPacket{OscMessage{"/console/keepalive", {}}});
    ASSERT_TRUE(unknown);
    std::atomic<bool> sending{true};
    std::thread console([&] {
        asio::io_context local;
        udp::socket out(local, udp::endpoint(udp::v4(), 0));
        while (sending) {
            // The error_code overload keeps a failed send from throwing; an exception leaving this
            // thread's function would terminate the test program.
            boost::system::error_code ec;
            out.send_to(asio::buffer(*unknown), listener, 0, ec);
            std::this_thread::sleep_for(20us);
        }
    });
    int round = 0;
    for (; round < kRounds; ++round) {
        // Even rounds stop and then start; odd rounds start over the listener left running by the
        // round before. That makes 1000 starts but only 500 stops, and round 0 also covers a stop
        // with nothing running.
        if (round % 2 == 0 && !handled(qm::osc::StopOscListener{})) {
            break;
        }
        if (!handled(qm::osc::StartOscListener{kListenPort, "127.0.0.1"})) {
            break;
        }
    }
    // A failed round leaves the loop with break so that control gets here. The thread must be
    // joined before the first ASSERT, which returns from the test on failure and would destroy a
    // joinable thread.
    sending = false;
    console.join();
    ASSERT_EQ(round, kRounds) << "a stop or start never completed: the stopped listener kept running";
    // Each start must log its own bound line, so the count has to reach 1000 exactly. It is polled
    // because a start command may complete before its listener has logged.
    ASSERT_TRUE(eventually([&] { return log.count("info OSC listener bound to 127.0.0.1:8000") == kRounds; }))
        << log.count("info OSC listener bound to 127.0.0.1:8000") << " of " << kRounds << " starts bound";
    EXPECT_EQ(log.count_containing("Address already in use"), 0U);
    EXPECT_EQ(log.count_starting("error "), 0U);
    EXPECT_TRUE(service->running()->load());

    // The last listener takes the console's controls.
    const auto select =
        qm::osc::encode_osc_packet(OscPacket{OscMessage{"/deck/select_b", {std::int32_t{3}}}});
    ASSERT_TRUE(select);
    {
        asio::io_context local;
        udp::socket out(local, udp::endpoint(udp::v4(), 0));
        out.send_to(asio::buffer(*select), listener);
    }
    EXPECT_TRUE(eventually([&] {
        // Comparing the whole list also proves that none of the console's earlier datagrams caused
        // a post.
        return mediator->posted() == std::vector<MediatorMessage>{Numeric{4, 0, 3.0}};
    }));

    // A last stop turns the input off and frees the port.
    ASSERT_TRUE(handled(qm::osc::StopOscListener{}));
    EXPECT_FALSE(service->running()->load());
    asio::io_context local;
    boost::system::error_code ec;
    udp::socket probe(local, udp::v4());
    // A plain socket with no reuse option can bind here only if the listener's socket is really
    // closed, which the running flag alone would not show.
    probe.bind(listener, ec);
    EXPECT_FALSE(ec) << ec.message();
}
