// Tests of the network manager's command loop: task slots, routes by service name, services and its end.
#include "net/manager/manager_fixture.hpp"

#include "messages/service_command.hpp"
#include "net/artnet/artnet_commands.hpp"
#include "net/artnet/artnet_services.hpp"
#include "net/brv/brv_commands.hpp"
#include "net/brv/feed_listener_service.hpp"
#include "net/link/link_commands.hpp"
#include "net/link/link_service.hpp"
#include "net/manager/network_manager.hpp"
#include "net/manager/task_handle.hpp"
#include "net/osc/osc_commands.hpp"
#include "net/osc/osc_services.hpp"
#include "net/sacn/sacn_commands.hpp"
#include "net/sacn/sacn_services.hpp"
#include "net/support/support_commands.hpp"
#include "net/support/support_service.hpp"
#include "net/tcnet/tcnet_commands.hpp"
#include "net/tcnet/tcnet_service.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <numeric>

namespace asio = boost::asio;
namespace nc = qm::net_command;
namespace brv = qm::brv;
namespace osc = qm::osc;
namespace artnet = qm::artnet;
namespace sacn = qm::sacn;
using namespace std::chrono_literals;
using qm::NetCommand;
using qm::net::QueueReceiver;

namespace {

using qm::to_service;

// These helpers wrap a typed command into the NetCommand that the manager routes. The service name
// picks the receiver and the typed command is moved into the body, so the service's own command
// type has to match the one wrapped here: a body of another type is dropped by the manager instead
// of reaching on_command. The admission function goes along so the bounded queue can treat the
// command by its kind.
NetCommand brv_listener(brv::FeedListenerCommand c)
{
    return to_service(brv::kFeedListenerService, std::move(c), &brv::feed_listener_admission);
}
NetCommand osc_listener(osc::OscListenerCommand c)
{
    return to_service(osc::kListenerService, std::move(c), &osc::listener_admission);
}
NetCommand artnet_listener(artnet::ArtnetListenerCommand c)
{
    return to_service(artnet::kControlListenerService, std::move(c), &artnet::listener_admission);
}
NetCommand sacn_listener(sacn::SacnListenerCommand c)
{
    return to_service(sacn::kControlListenerService, std::move(c), &sacn::listener_admission);
}
NetCommand osc_output(osc::OscOutputCommand c)
{
    return to_service(osc::kOutputService, std::move(c), &osc::output_admission);
}
NetCommand ma3_output(osc::Ma3Command c)
{
    return to_service(osc::kMa3OutputService, std::move(c), &osc::ma3_admission);
}
NetCommand artnet_output(artnet::ArtnetOutputCommand c)
{
    return to_service(artnet::kOutputService, std::move(c), &artnet::output_admission);
}
NetCommand sacn_sender(qm::sacn::SacnCommand c)
{
    return to_service(sacn::kSenderService, std::move(c), &sacn::sender_admission);
}
NetCommand to_link(qm::link::LinkCommand c)
{
    return to_service(qm::link::kService, std::move(c), &qm::link::admission);
}
NetCommand to_tcnet(qm::tcnet::TcnetCommand c)
{
    return to_service(qm::tcnet::kService, std::move(c), &qm::tcnet::admission);
}
// The support service brings no admission function of its own here; the shared essential_admission
// template is instantiated for its command type instead.
NetCommand to_support(qm::support::SupportCommand c)
{
    return to_service(qm::support::kService, std::move(c),
                      &qm::essential_admission<qm::support::SupportCommand>);
}

// The session that FakeServices::start hands to the Link service. It writes into the same event
// list as the other fakes, so a test can see where a tempo or the disabling falls among the other
// events.
class FakeLink final : public qm::link::LinkSession
{
  public:
    explicit FakeLink(std::vector<std::string>& events) : events_(events) {}
    // An asio awaitable starts suspended, so the event is recorded when the service awaits the
    // result and not when it merely calls the method. "link disabled" in a test therefore shows
    // that the stop was carried through.
    asio::awaitable<void> disable() override
    {
        events_.push_back("link disabled");
        co_return;
    }
    void set_tempo(double beat, double bpm) override
    {
        // fmt prints whole doubles without a fraction: beat 2.0 at 128.0 bpm becomes "tempo 2
        // 128", which is the form the expectations use.
        events_.push_back(fmt::format("tempo {} {}", beat, bpm));
    }

  private:
    // Not owned: it refers to FakeServices::events, which has to outlive the session.
    std::vector<std::string>& events_;
};

// What a fake output records for each command it takes.
struct OutputText
{
    // One visitor serves the OSC, MA3 and Art-Net output variants. std::visit needs an overload
    // for each alternative of the variant it is given, so a new output command without one here
    // stops this file from compiling.
    std::string operator()(const osc::SendOsc&) const { return "send_osc"; }
    std::string operator()(const osc::SendOscTo& c) const { return fmt::format("send_osc_to {}", c.port); }
    // Used as a marker: records what the listener slots look like when the command is handled.
    std::string operator()(const osc::SetOscTarget& c) const { return fmt::format("marker {}", c.port); }
    std::string operator()(const artnet::SendArtTimecode& c) const
    {
        // One field is enough to recognise the command: SendArtTimecode{1, 2, 3, 4, 25.0} is
        // recorded as "art_timecode 4".
        return fmt::format("art_timecode {}", c.frames);
    }
    std::string operator()(const artnet::SendArtDmx& c) const { return fmt::format("art_dmx {}", c.value); }
    std::string operator()(const artnet::SetArtnetBindAddress& c) const { return "artnet_bind " + c.address; }
    std::string operator()(const artnet::SetArtnetEnabled& c) const
    {
        // fmt writes a bool as a word, so the expected text is "artnet_on true" and not "artnet_on
        // 1".
        return fmt::format("artnet_on {}", c.enabled);
    }
    std::string operator()(const osc::SetMa3Command& c) const { return "ma3_command " + c.template_text; }
    std::string operator()(const osc::Ma3Bpm& c) const { return fmt::format("ma3_bpm {}", c.bpm); }
    std::string operator()(const osc::SetMa3Target& c) const { return fmt::format("ma3_target {}", c.port); }
    std::string operator()(const osc::SetMa3Address& c) const { return "ma3_address " + c.address; }
    std::string operator()(const osc::SetMa3Enabled& c) const { return fmt::format("ma3_on {}", c.enabled); }
};

// A show-control output under its real service's name that records each command it takes.
template <typename Command> class FakeOutput final : public qm::net::TypedNetService<Command>
{
  public:
    // The name is kept as a view and not copied, so the caller has to pass text that outlives the
    // service, as the service name constants do. The event list is borrowed in the same way.
    FakeOutput(std::string_view name, std::vector<std::string>& events) : name_(name), events_(events) {}
    std::string_view name() const override { return name_; }
    void attach(const qm::net::NetServiceContext&) override {}

  protected:
    // The command is taken by value, so it lives in the coroutine's frame until the body has
    // finished. Nothing is awaited here, so the recorded order is the order in which the manager
    // hands commands over.
    asio::awaitable<void> on_command(Command command) override
    {
        events_.push_back(std::visit(OutputText{}, command));
        co_return;
    }

  private:
    std::string_view name_;
    std::vector<std::string>& events_;
};

// Services that record what the manager asks of them. A listener ends a few loop turns after its
// stop signal, so a stop that did not await the end would be seen.
class FakeServices final : public qm::sacn::Sacn,
                           public qm::tcnet::TcnetMaster,
                           public qm::link::Link,
                           public qm::support::SupportDesk,
                           public std::enable_shared_from_this<FakeServices>
{
  public:
    // The listeners, the Link and TCNet fakes and the outputs append to this one list, which makes
    // the order between different services testable. The sACN sender's commands and the feedback
    // go to their own vectors below.
    std::vector<std::string> events;
    // Shared by the four listener kinds: in a test that starts BRV and then sACN, the sACN
    // listener is run 2. Its value numbers the start and end events so that a replaced run can be
    // told from its successor.
    int listener_runs = 0;
    int tcnet_runs = 0;
    // Makes start() fail after it has recorded its event. The flag is read at each start, so a
    // test can clear it and try again on the same services.
    bool link_start_throws = false;
    qm::io::ManualClock link_clock; // the tempos' instants: no time passes after them
    // Filled by sender(). The member has the same name as the namespace alias, which is allowed: a
    // name before `::` is looked up among namespaces and types, so `sacn::` in this class still
    // means the namespace.
    std::vector<qm::sacn::SacnCommand> sacn;
    std::vector<qm::support::FeedbackRecord> feedback;

    // Every service the manager runs but the fed servers' (tests/web, tests/sharing), in the program's
    // registration order, over these fakes.
    qm::net::NetServiceList list()
    {
        // Needs an object that a shared_ptr already owns, otherwise shared_from_this throws
        // std::bad_weak_ptr; the fixture therefore creates the services with make_shared first.
        // The lambdas below hold this strong reference, so the fakes stay alive as long as a
        // listener service can still start one.
        auto self = shared_from_this();
        qm::net::NetServiceList list;
        list.add(brv::make_feed_listener_service([self](brv::StartBrvListener c, qm::net::ListenerArgs args) {
            return self->listener("brv", c.port, std::move(args));
        }));
        list.add(osc::make_listener_service([self](osc::StartOscListener c, qm::net::ListenerArgs args) {
            return self->listener("osc", c.port, std::move(args));
        }));
        // The universe stands in for the port as the recorded number: StartArtnetListener{0, 7, 1,
        // ...} gives "artnet N start 7".
        list.add(artnet::make_control_listener_service(
            [self](artnet::StartArtnetListener c, qm::net::ListenerArgs args) {
                return self->listener("artnet", c.universe, std::move(args));
            }));
        list.add(sacn::make_control_listener_service(self));
        list.add(std::make_shared<sacn::SacnSenderService>(self));
        // The three outputs are replaced as whole services, while the others are built around fake
        // back ends. They have to be registered under the real names, because the manager finds
        // the receiver of a command by name.
        list.add(std::make_shared<FakeOutput<osc::OscOutputCommand>>(osc::kOutputService, events));
        list.add(std::make_shared<FakeOutput<osc::Ma3Command>>(osc::kMa3OutputService, events));
        list.add(std::make_shared<FakeOutput<artnet::ArtnetOutputCommand>>(artnet::kOutputService, events));
        // The service gets a plain pointer to link_clock, a member of this object; the shared_ptr
        // passed beside it is what refers to the owner.
        list.add(qm::link::make_service(self, &link_clock));
        list.add(qm::tcnet::make_service(self));
        list.add(qm::support::make_service(self));
        return list;
    }

    // Joins the sACN listener to the common listener() below, so that it shares the run counter
    // and the delayed end with the other three kinds.
    asio::awaitable<void> control_listener(sacn::StartSacnListener c, qm::net::ListenerArgs args) override
    {
        co_await listener("sacn", c.universe, std::move(args));
    }
    asio::awaitable<void> run(std::string bind, qm::tcnet::MasterRun run) override
    {
        // The number is copied into the frame because tcnet_runs moves on with the next start; the
        // end event has to carry the number of its own run.
        const int n = ++tcnet_runs;
        events.push_back(fmt::format("tcnet {} start {}", n, bind));
        run.started();
        // Stays here until the stop is received. As the end is recorded after it, "tcnet 1 end"
        // standing before "tcnet 2 start" shows that the first master was awaited before the
        // second began.
        co_await run.stop->receive();
        events.push_back(fmt::format("tcnet {} end", n));
    }
    asio::awaitable<std::unique_ptr<qm::link::LinkSession>> start() override
    {
        // Recorded before the throw, so a failed attempt leaves "link start" as well. The
        // exception is thrown inside the coroutine and reaches the caller at its co_await.
        events.push_back("link start");
        if (link_start_throws) {
            throw std::runtime_error("address in use");
        }
        co_return std::make_unique<FakeLink>(events);
    }
    // Takes commands until receive() yields an empty result, which ends the coroutine normally.
    // Until then it keeps waiting, also across an empty queue.
    asio::awaitable<void> sender(QueueReceiver<qm::sacn::SacnCommand> commands) override
    {
        for (;;) {
            auto command = co_await commands.receive();
            if (!command) {
                co_return;
            }
            sacn.push_back(std::move(*command));
        }
    }
    asio::awaitable<void> submit_feedback(qm::support::FeedbackRecord record) override
    {
        feedback.push_back(std::move(record));
        co_return;
    }
    asio::awaitable<void> resend_saved_feedback() override { co_return; }
    asio::awaitable<void> download_support_client() override { co_return; }

  private:
    // Binds at once (its start line is logged), then runs until told to stop.
    asio::awaitable<void> listener(const char* kind, int arg, qm::net::ListenerArgs args)
    {
        // Kept as a local copy for the end event: when a second start replaces this run, the
        // shared counter has already moved on by the time this one ends.
        const int run = ++listener_runs;
        events.push_back(fmt::format("{} {} start {}", kind, run, arg));
        args.started();
        co_await args.stop.wait();
        // Delays the end past the stop signal. A manager that signalled the stop and went straight
        // on would handle the next command within these turns, and its event would stand before
        // this run's end.
        co_await qm::test::yield_times(5);
        events.push_back(fmt::format("{} {} end", kind, run));
    }
};

// The services' running flags under the names the tests read.
struct RunningFlags
{
    // Fetches each flag by the name its service is registered under, so the list has to be filled
    // before this runs. The flags are shared handles: a value stored through them by a test is
    // seen by the service, and the other way round.
    explicit RunningFlags(const qm::net::NetServiceList& list)
        : brv_listener_running(list.running(brv::kFeedListenerService)),
          osc_listener_running(list.running(osc::kListenerService)),
          artnet_listener_running(list.running(artnet::kControlListenerService)),
          sacn_listener_running(list.running(sacn::kControlListenerService)),
          tcnet_running(list.running(qm::tcnet::kService))
    {
    }
    qm::net::SharedFlag brv_listener_running;
    qm::net::SharedFlag osc_listener_running;
    qm::net::SharedFlag artnet_listener_running;
    qm::net::SharedFlag sacn_listener_running;
    qm::net::SharedFlag tcnet_running;
};

// Runs the real manager loop over FakeServices on a single-threaded io_context that moves only
// while a test calls settle(). Tests post commands, let the loop settle and then compare the event
// list, the flags and the log lines, so no locking is needed around them.
class Manager : public ::testing::Test
{
  protected:
    // Creates the queue, spawns the manager and lets it reach its first wait. Extra services have
    // to be in network_services before this call, since the list is handed over here. Port 0 in
    // the default bind lets the system choose a free port, so tests do not collide.
    void start(asio::ip::udp::endpoint bind = {asio::ip::address_v4::any(), 0})
    {
        // A structured binding declares new names and cannot assign to a member, hence poster_ and
        // the assignment after it.
        auto [poster_, receiver] = qm::net::make_net_command_queue(io.get_executor());
        poster = poster_;
        qm::net::NetworkManagerInputs inputs(std::move(receiver));
        inputs.services = network_services;
        inputs.send_bind = bind;
        // The completion handler sets `ended` both when the manager returns and when it throws;
        // the exception itself is ignored. It runs inside settle(), while the fixture is still
        // there.
        asio::co_spawn(io, qm::net::run_network_manager(std::move(inputs)),
                       [this](std::exception_ptr) { ended = true; });
        settle();
    }

    // Posts one command and lets it be handled completely. An empty result means accepted; a
    // refused command would be given back. A failed assertion leaves just this helper, not the
    // test. Tests that need several commands waiting in the queue at once, or expect a refusal,
    // call poster->post directly.
    void post(NetCommand command)
    {
        ASSERT_FALSE(poster->post(std::move(command)).has_value());
        settle();
    }

    void settle() { qm::test::settle(io); }

    // Returns a copy, so later events do not change it. `from` must not exceed the current number
    // of events, or the iterator range is invalid.
    std::vector<std::string> events_since(std::size_t from) const
    {
        return {services->events.begin() + static_cast<std::ptrdiff_t>(from), services->events.end()};
    }

    // io first: it is destroyed last, after everything that holds its executor.
    asio::io_context io;
    qm::test::NetLogCapture logs;
    qm::io::ManualClock clock;
    // The next three members depend on their order: list() needs the services to be owned by this
    // shared_ptr already, and the flags are read from the finished list.
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
    qm::net::NetServiceList network_services = services->list();
    RunningFlags flags{network_services};
    // Holds the sending side of the queue. Resetting it, with no other poster sharing it, closes
    // the queue and so ends the manager.
    std::shared_ptr<qm::net::NetCommandPoster> poster;
    bool ended = false;
};

// --- listener slots ---

TEST_F(Manager, ListenerStartReplaceAndStop)
{
    start();
    post(osc_listener(osc::StartOscListener{9000, "0.0.0.0"}));
    EXPECT_TRUE(flags.osc_listener_running->load());
    EXPECT_EQ(services->events, (std::vector<std::string>{"osc 1 start 9000"}));
    EXPECT_EQ(logs.count("info Starting OSC Listener (0.0.0.0:9000 requested)"), 1U);

    // A start without a stop replaces the task: the old one ends by itself, the new one runs.
    post(osc_listener(osc::StartOscListener{9001, "0.0.0.0"}));
    // The second start is recorded before the first run's end because a replaced listener is not
    // awaited: the old run still has its five turns to go when the new one begins.
    EXPECT_EQ(events_since(1), (std::vector<std::string>{"osc 2 start 9001", "osc 1 end"}));
    EXPECT_TRUE(flags.osc_listener_running->load());

    // The stop awaits the end: the marker posted after it sees the task gone and the flag cleared.
    ASSERT_FALSE(poster->post(osc_listener(osc::StopOscListener{})));
    // Posted without settling after the stop, so both commands are waiting when the loop next
    // runs. That is what gives the marker the chance to overtake the end if the stop did not wait
    // for it.
    ASSERT_FALSE(poster->post(osc_output(osc::SetOscTarget{1, "x"})));
    settle();
    // Three events precede these: the two starts and the end of run 1.
    EXPECT_EQ(events_since(3), (std::vector<std::string>{"osc 2 end", "marker 1"}));
    EXPECT_FALSE(flags.osc_listener_running->load());
}

TEST_F(Manager, EveryListenerSlotFollowsItsFlag)
{
    struct Case
    {
        // Each post takes its command out of its body: a fresh one per post.
        NetCommand (*start)();
        // Lambdas without captures convert to plain function pointers, which keeps the table
        // simple to copy.
        NetCommand (*stop)();
        // A pointer to member, so the table names a flag without needing the fixture's instance;
        // `flags.*(c.flag)` below picks the actual one.
        qm::net::SharedFlag RunningFlags::*flag;
        const char* kind;
        const char* stop_line; // the INFO line of the stop, when there is one
    };
    const std::vector<Case> cases{
        {[] {
             return brv_listener(brv::StartBrvListener{brv::MulticastMode::Listen, 3650, "127.0.0.1"});
         },
         [] { return brv_listener(brv::StopBrvListener{}); }, &RunningFlags::brv_listener_running, "brv",
         "info Stopping BRV Listener"},
        {[] {
             return osc_listener(osc::StartOscListener{9000, "0.0.0.0"});
         },
         [] { return osc_listener(osc::StopOscListener{}); }, &RunningFlags::osc_listener_running, "osc",
         nullptr},
        {[] {
             return artnet_listener(artnet::StartArtnetListener{0, 7, 1, "0.0.0.0"});
         },
         [] { return artnet_listener(artnet::StopArtnetListener{}); }, &RunningFlags::artnet_listener_running,
         "artnet", nullptr},
        {[] {
             return sacn_listener(sacn::StartSacnListener{8, 1, "0.0.0.0"});
         },
         [] { return sacn_listener(sacn::StopSacnListener{}); }, &RunningFlags::sacn_listener_running, "sacn",
         nullptr},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto& flag = flags.*(c.flag);
        const std::size_t lines = logs.lines().size();
        // Stopping what does not run only clears the flag, and logs nothing.
        flag->store(true);
        // The flag was set by hand just before, so a false value afterwards comes from this stop
        // and not from the initial state.
        post(c.stop());
        EXPECT_FALSE(flag->load());
        EXPECT_EQ(logs.lines().size(), lines);

        const std::size_t from = services->events.size();
        post(c.start());
        EXPECT_TRUE(flag->load());
        post(c.stop());
        EXPECT_FALSE(flag->load());
        ASSERT_EQ(events_since(from).size(), 2U);
        // Position 0 means that the event begins with the kind. The run number is left out of the
        // check, since the counter is shared and goes up with each case.
        EXPECT_EQ(events_since(from)[1].find(c.kind), 0U);
        if (c.stop_line != nullptr) {
            // The count covers the whole log. Two stops were posted for this case, so exactly one
            // line also confirms that the idle stop wrote none.
            EXPECT_EQ(logs.count(c.stop_line), 1U);
        }
    }
    EXPECT_EQ(logs.count("info Started BRV Listener on 127.0.0.1:3650 (multicast Listen)"), 1U);
    EXPECT_EQ(
        logs.count("info Starting Artnet Listener (0.0.0.0 requested, subnet 0, universe 7, channel 1)"), 1U);
    EXPECT_EQ(logs.count("info Starting sACN Listener (0.0.0.0 requested, universe 8, channel 1)"), 1U);
}

TEST(MulticastModeText, Names)
{
    // These words also appear in log text, as "(multicast Listen)" in the BRV listener's start
    // line checked above.
    EXPECT_EQ(brv::multicast_mode_text(brv::MulticastMode::Off), "Off");
    EXPECT_EQ(brv::multicast_mode_text(brv::MulticastMode::Listen), "Listen");
    EXPECT_EQ(brv::multicast_mode_text(brv::MulticastMode::Broadcast), "Broadcast");
}

// --- the end of the manager ---

TEST_F(Manager, ShutdownStopsListenersLeavesFlagsAndRefusesLaterPosts)
{
    start();
    post(brv_listener(brv::StartBrvListener{brv::MulticastMode::Off, 3650, ""}));
    post(sacn_listener(sacn::StartSacnListener{1, 1, ""}));
    post(nc::Shutdown{});
    EXPECT_TRUE(ended);
    // Both listeners were signalled and came to their end. sACN is run 2 because BRV took number 1
    // from the shared counter.
    EXPECT_EQ(events_since(2), (std::vector<std::string>{"brv 1 end", "sacn 2 end"}));
    // Unlike a stop command, the shutdown does not clear the running flags, although the listeners
    // have ended.
    EXPECT_TRUE(flags.brv_listener_running->load());
    EXPECT_TRUE(flags.sacn_listener_running->load());

    // After the end, a post gives the command back to the caller. It goes through the service's
    // own poster here, so the typed command, with its payload intact, has to come back and not the
    // wrapped NetCommand.
    auto refused =
        brv::make_feed_group_poster(poster)->post(brv::SendUdp{1234, std::nullopt, "127.0.0.1", {1, 2}});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(std::get<brv::SendUdp>(*refused).payload, (std::vector<std::uint8_t>{1, 2}));
}

TEST_F(Manager, LastSenderGoneEndsTheLoop)
{
    start();
    post(osc_listener(osc::StartOscListener{9000, ""}));
    // No Shutdown is posted: the receiving side notices that its last sender is gone, and the loop
    // ends on that.
    poster.reset();
    settle();
    EXPECT_TRUE(ended);
    // The listener's stop channel went with the manager's state: it ended by itself.
    EXPECT_EQ(services->events.back(), "osc 1 end");
}

TEST_F(Manager, UnbindableSendSocketEndsTheManagerAtOnce)
{
    // The address belongs to a block reserved for documentation, so a test machine is not expected
    // to have it on an interface and the bind fails.
    start(asio::ip::udp::endpoint(asio::ip::make_address_v4("192.0.2.1"), 0));
    EXPECT_TRUE(ended);
    // Matched by its beginning, because the system's error text after the colon differs between
    // platforms.
    EXPECT_EQ(logs.count_containing(
                  "error Failed to bind UDP socket for sending, network features will be unavailable: "),
              1U);
    // Calls the poster directly, since the fixture's post() asserts that the command is accepted.
    EXPECT_TRUE(poster->post(osc_listener(osc::StartOscListener{9000, ""})).has_value());
    settle();
    EXPECT_TRUE(services->events.empty());
    EXPECT_FALSE(flags.osc_listener_running->load());
}

// --- TCNet ---

TEST_F(Manager, TcnetStopWhileIdleThenStartRunsNormally)
{
    namespace tcnet = qm::tcnet;
    start();
    // Stops that arrive while nothing runs must not be kept for later: a remembered one would end
    // the next master at once, and "tcnet 1 end" would show up in the first comparison below.
    post(to_tcnet(tcnet::StopTcnet{}));
    post(to_tcnet(tcnet::StopTcnet{}));
    EXPECT_FALSE(flags.tcnet_running->load());
    post(to_tcnet(tcnet::StartTcnet{"127.0.0.1"}));
    EXPECT_TRUE(flags.tcnet_running->load());
    EXPECT_EQ(services->events, (std::vector<std::string>{"tcnet 1 start 127.0.0.1"}));
    EXPECT_EQ(logs.count("info Started TCNet master on 127.0.0.1"), 1U);

    post(to_tcnet(tcnet::StartTcnet{"127.0.0.2"})); // a running master is stopped and awaited first
    post(to_tcnet(tcnet::StopTcnet{}));
    EXPECT_EQ(services->events, (std::vector<std::string>{"tcnet 1 start 127.0.0.1", "tcnet 1 end",
                                                          "tcnet 2 start 127.0.0.2", "tcnet 2 end"}));
    // Counts one although three stops were posted and a start replaced a running master: neither
    // the idle stops nor the replacement write this line.
    EXPECT_EQ(logs.count("info Stopping TCNet"), 1U);
    EXPECT_FALSE(flags.tcnet_running->load());
}

// --- Link, outputs, sACN and feedback services ---

TEST_F(Manager, LinkStartFailureIsLoggedAndTempoThenDoesNothing)
{
    namespace link = qm::link;
    services->link_start_throws = true;
    start();
    post(to_link(link::StopLink{}));
    post(to_link(link::StartLink{}));
    // There is no session after the failed start, so the tempo is discarded without an event and
    // without being kept for a later session.
    post(to_link(link::LinkTempo{1.0, 120.0, services->link_clock.now()}));
    EXPECT_EQ(services->events, (std::vector<std::string>{"link start"}));
    EXPECT_EQ(logs.count("error Ableton Link failed to start (port likely in use): address in use"), 1U);

    // A failure does not block the service: the next start tries again and records a second "link
    // start".
    services->link_start_throws = false;
    post(to_link(link::StartLink{}));
    post(to_link(link::StartLink{})); // already running: nothing
    // Beat and tempo arrive unchanged as "tempo 2 128", because the manual clock has not moved
    // since the instant given with them.
    post(to_link(link::LinkTempo{2.0, 128.0, services->link_clock.now()}));
    post(to_link(link::StopLink{}));
    post(to_link(link::LinkTempo{3.0, 130.0, services->link_clock.now()}));
    EXPECT_EQ(services->events,
              (std::vector<std::string>{"link start", "link start", "tempo 2 128", "link disabled"}));
}

TEST_F(Manager, OutputSacnAndFeedbackCommandsReachTheirServices)
{
    start();
    const std::vector<NetCommand> commands{
        osc_output(osc::SendOsc{}),
        osc_output(osc::SendOscTo{7001, {}, "127.0.0.1"}),
        artnet_output(artnet::SendArtTimecode{1, 2, 3, 4, 25.0}),
        artnet_output(artnet::SendArtDmx{255, 1, 2}),
        artnet_output(artnet::SetArtnetBindAddress{"10.0.0.1"}),
        artnet_output(artnet::SetArtnetEnabled{true}),
        ma3_output(osc::SetMa3Command{"Master 3.1 At BPM $BPM"}),
        ma3_output(osc::Ma3Bpm{128.0}),
        ma3_output(osc::SetMa3Target{8000, "10.0.0.2"}),
        ma3_output(osc::SetMa3Address{"/cmd"}),
        ma3_output(osc::SetMa3Enabled{true}),
        sacn_sender(qm::sacn::sacn_command::StopUniverse{4}),
        to_support(qm::support::SubmitFeedback{"It works", "me@example.org"})};
    // The whole batch is queued before the loop runs once. The expected events then show that the
    // order is kept across three different output services, not just within one. The vector is
    // const, so each post works on a copy.
    for (const auto& command : commands) {
        ASSERT_FALSE(poster->post(command));
    }
    settle();
    EXPECT_EQ(services->events,
              (std::vector<std::string>{"send_osc", "send_osc_to 7001", "art_timecode 4", "art_dmx 255",
                                        "artnet_bind 10.0.0.1", "artnet_on true",
                                        "ma3_command Master 3.1 At BPM $BPM", "ma3_bpm 128",
                                        "ma3_target 8000", "ma3_address /cmd", "ma3_on true"}));
    ASSERT_EQ(services->sacn.size(), 1U);
    EXPECT_EQ(services->sacn[0], qm::sacn::SacnCommand(qm::sacn::sacn_command::StopUniverse{4}));
    ASSERT_EQ(services->feedback.size(), 1U);
    // The two values of SubmitFeedback become four fields: the address fills both "name" and
    // "email", the subject is fixed and the text becomes the message.
    EXPECT_EQ(services->feedback[0],
              (qm::support::FeedbackRecord{{"name", "me@example.org"},
                                           {"email", "me@example.org"},
                                           {"subject", "Quillmarsh Feedback Submission"},
                                           {"message", "It works"}}));
}

// --- routes by name, and services registered besides the build's ---

struct Probe
{
    int value = 0;
    // Needed by the comparisons of std::optional<Probe> and of the command bodies in the tests
    // below.
    bool operator==(const Probe&) const = default;
};

// A minimal service unknown to the build. It records being attached, each command and the
// shutdown, so a test can follow its whole life in the shared event list.
class ProbeService final : public qm::net::TypedNetService<Probe>
{
  public:
    // The name is owned as a string here; name() returns a view into it, which stays valid while
    // the service lives.
    ProbeService(std::string name, std::vector<std::string>& events) : name_(std::move(name)), events_(events)
    {
    }
    std::string_view name() const override { return name_; }
    void attach(const qm::net::NetServiceContext&) override { events_.push_back(name_ + " attached"); }
    asio::awaitable<void> shutdown() override
    {
        events_.push_back(name_ + " shutdown");
        co_return;
    }

  protected:
    asio::awaitable<void> on_command(Probe probe) override
    {
        events_.push_back(fmt::format("{} {}", name_, probe.value));
        co_return;
    }

  private:
    std::string name_;
    std::vector<std::string>& events_;
};

// Each command goes to the one service registered under its name, in arrival order with every other
// command: two services of the same command type see only their own; a command for no registered
// service, or of a type its service does not take, is dropped.
TEST_F(Manager, AToServiceReachesOnlyTheServiceOfItsNameInArrivalOrder)
{
    network_services.add(std::make_shared<ProbeService>("probe", services->events));
    network_services.add(std::make_shared<ProbeService>("second probe", services->events));
    start();
    qm::ServiceCommandPoster<Probe> probe(poster, "probe");
    qm::ServiceCommandPoster<Probe> second(poster, "second probe");
    ASSERT_FALSE(probe.post(Probe{1}));
    ASSERT_FALSE(poster->post(osc_output(osc::SetOscTarget{2, "x"})));
    ASSERT_FALSE(second.post(Probe{3}));
    // The post itself succeeds, because the name is looked up when the manager takes the command
    // from the queue. The null body does no harm, as no service is found to receive it.
    ASSERT_FALSE(poster->post(nc::ToService{"nobody", nullptr})); // dropped
    ASSERT_FALSE(probe.post(Probe{4}));
    // The name is right but the body holds an OSC command. The service's on_command is not called,
    // so no probe event appears between "probe 4" and "second probe 6".
    ASSERT_FALSE(poster->post(to_service("probe", osc::OscOutputCommand{osc::SetOscTarget{5, "x"}},
                                         &osc::output_admission))); // not a probe's type: dropped
    ASSERT_FALSE(second.post(Probe{6}));
    settle();
    EXPECT_EQ(services->events,
              (std::vector<std::string>{"probe attached", "second probe attached", "probe 1", "marker 2",
                                        "second probe 3", "probe 4", "second probe 6"}));
    EXPECT_EQ(logs.count("debug No network service nobody for its command; dropped"), 1U);

    const std::size_t before_shutdown = services->events.size();
    post(nc::Shutdown{});
    EXPECT_TRUE(ended);
    // The services are shut down in the order in which they were registered.
    EXPECT_EQ(events_since(before_shutdown),
              (std::vector<std::string>{"probe shutdown", "second probe shutdown"}));
    EXPECT_EQ(probe.post(Probe{5}), std::optional<Probe>(Probe{5})); // given back once the manager has ended
}

TEST(ToService, EqualWhenTheServiceAndTheTypedCommandAre)
{
    // A poster without a queue behind it behaves like one whose manager has ended: it gives the
    // command back.
    qm::ServiceCommandPoster<Probe> none(nullptr, "probe");
    EXPECT_EQ(none.post(Probe{1}), std::optional<Probe>(Probe{1}));
    // Makes a new object on each call, so the equality below has to come from the content of the
    // bodies and not from the same pointer.
    const auto body = [](int v) { return std::make_shared<const qm::TypedCommandBody<Probe>>(Probe{v}); };
    EXPECT_EQ((nc::ToService{"probe", body(1)}), (nc::ToService{"probe", body(1)}));
    EXPECT_NE((nc::ToService{"probe", body(1)}), (nc::ToService{"probe", body(2)}));
    EXPECT_NE((nc::ToService{"probe", body(1)}), (nc::ToService{"other", body(1)}));
    EXPECT_NE((nc::ToService{"probe", body(1)}), (nc::ToService{"probe", nullptr}));
}

// --- queues ---

// A receive that loses a race (`receive() || other`) must leave its item queued. Here the other side
// queues an item and ends in the same step, so the receive is woken and cancelled together: the
// item has to be there for the next receive, in order, for plain awaits and for drained ones.
TEST(AsyncQueue, AReceiveThatLosesARaceLeavesItsItemQueued)
{
    using namespace boost::asio::experimental::awaitable_operators;
    asio::io_context io;
    auto [sender, receiver] = qm::net::make_queue<int>(io.get_executor());
    std::vector<int> got;
    int races_lost = 0;
    // The lambda is passed uncalled, so co_spawn keeps it, and with it the moved sender and
    // receiver, alive while the coroutine runs. The results are captured by reference, which holds
    // because settle() drives the coroutine within this test.
    asio::co_spawn(
        io,
        [&, sender = std::move(sender), receiver = std::move(receiver)]() mutable -> asio::awaitable<void> {
            for (int i = 0; i < 100; ++i) {
                auto send_and_end = [&sender, i]() -> asio::awaitable<void> {
                    // Gives up one turn so that the receive on the other side is already waiting
                    // when the item is sent.
                    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
                    (void)sender.try_send(i);
                };
                // The operator finishes with whichever side completes first and cancels the other.
                // Index 0 means the receive won and holds the item; index 1 means the send ended
                // first.
                auto first = co_await (receiver.receive() || send_and_end());
                if (first.index() == 0) {
                    got.push_back(*std::get<0>(first));
                } else {
                    ++races_lost;
                    // Has to return the same i that the cancelled receive was woken for. Had that
                    // item been lost, nothing would be left to send and `got` would stop before i.
                    auto next = co_await receiver.receive();
                    got.push_back(*next);
                }
            }
        },
        asio::detached);
    qm::test::settle(io);
    std::vector<int> expected(100);
    std::iota(expected.begin(), expected.end(), 0);
    // Comparing with 0 to 99 in order catches lost, repeated and reordered items alike.
    EXPECT_EQ(got, expected);
    // Without a lost race the comparison above would pass and prove nothing about cancellation.
    EXPECT_GT(races_lost, 0) << "the race this test is about never happened";
}

// --- task handles ---

TEST(TaskHandle, WaitCompletesWhenTheTaskEndsEvenByException)
{
    asio::io_context io;
    qm::test::NetLogCapture logs;
    auto failing = []() -> asio::awaitable<void> {
        // Puts the failure a few turns off, so that the wait below can begin before the task has
        // ended.
        co_await qm::test::yield_times(3);
        throw std::runtime_error("boom");
    };
    auto handle = qm::net::spawn_task(io.get_executor(), failing(), "test task");
    bool waited = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            // Returns normally although the task threw: the exception ends up as the error line,
            // made from the name given to spawn_task, and is not rethrown to the waiter.
            co_await handle.wait();
            waited = true;
        },
        asio::detached);
    qm::test::settle(io);
    EXPECT_TRUE(waited);
    EXPECT_EQ(logs.count("error Failed to run test task: boom"), 1U);
}

} // namespace
