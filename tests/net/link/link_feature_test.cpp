// The Link feature: its network service, the restart posts and the tempo its feed listener posts on
// every beat, each typed, addressed and admitted as the queue must treat it.
#include "net/link/link_commands.hpp"
#include "net/link/link_feature.hpp"
#include "net/link/link_service.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"
#include "services/feature_testing.hpp"
#include "support/asio_run.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qm::link {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

using Post = test::ServicePost<LinkCommand>;

// Every post, read as a LinkCommand; a post of another kind fails the test.
std::vector<Post> link_posts(const std::vector<NetCommand>& posted)
{
    return test::service_posts<LinkCommand>(posted);
}

// The service lists are built once, and each case then restarts them with a fresh sender, so the
// posts taken in a case are those of its own restart.
TEST(LinkFeature, RestartStartsOrStopsTheSession)
{
    Settings on = default_settings();
    on.ableton_link_enabled = true;
    Settings off = on;
    off.ableton_link_enabled = false;

    const std::string name(kService);
    struct Case
    {
        const char* what;
        // Held by reference, so both settings objects must outlive the list of cases; they are
        // locals declared before it.
        const Settings& settings;
        std::vector<Post> expected;
    };
    // A start and a stop differ in admission as well as in command: essential for StartLink,
    // always for StopLink. The comparison covers both, together with the service name.
    const std::vector<Case> cases{
        {"enabled", on, {{name, QueueAdmission::essential, StartLink{}}}},
        {"disabled", off, {{name, QueueAdmission::always, StopLink{}}}},
    };
    const auto feature = make_link_feature();
    EXPECT_EQ(feature->name(), "Link");
    net::NetServiceList net;
    feature->add_net_services({}, net);
    ASSERT_EQ(net.services().size(), 1U);
    EXPECT_EQ(net.services()[0]->name(), kService);
    services::ServiceList list;
    feature->add_services(list);
    ASSERT_EQ(list.services().size(), 1U);
    EXPECT_EQ(list.services()[0]->name(), "Link");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto sender = std::make_shared<testing::RecordingNetSender>();
        list.restart_all(c.settings, services::RestartContext(sender, net, {}));
        EXPECT_EQ(link_posts(sender->take()), c.expected);
    }
}

TEST(LinkFeature, EachBeatPostsADroppableTempo)
{
    const auto feature = make_link_feature();
    net::NetServiceList net;
    auto sender = std::make_shared<testing::RecordingNetSender>();
    services::FeatureContext context{};
    context.network = sender;
    // The context holds the address of the list, so the list has to stay alive as long as a
    // listener may use it.
    context.network_services = &net;
    services::FeedListeners listeners;
    feature->add_feed_listeners(context, listeners);
    ASSERT_EQ(listeners.size(), 1U);
    // The grid position and its packet's instant go to Link; the whole beat number does not.
    const auto at = std::chrono::steady_clock::now();
    // The beat number and the grid position get different values, 3.0 against 2.96, so a listener
    // that posted the wrong one would fail the comparison.
    feed::LiveBeat beat;
    beat.beat = 3.0;
    beat.bpm = 128.0;
    beat.beat_position = 2.96;
    beat.at = at;
    listeners[0]->on_live_beat(beat);
    beat.beat = 4.0;
    beat.beat_position = 3.99;
    // The second instant lies 40 ms after the first and is not read from the clock, so the posts
    // match only if the listener passes on the beat's own instant.
    beat.at = at + 40ms;
    listeners[0]->on_live_beat(beat);
    const std::string name(kService);
    EXPECT_EQ(link_posts(sender->take()),
              (std::vector<Post>{{name, QueueAdmission::droppable, LinkTempo{2.96, 128.0, at}},
                                 {name, QueueAdmission::droppable, LinkTempo{3.99, 128.0, at + 40ms}}}));

    // Without the network thread's queue the listener is there and posts nothing.
    context.network = nullptr;
    services::FeedListeners quiet;
    feature->add_feed_listeners(context, quiet);
    ASSERT_EQ(quiet.size(), 1U);
    quiet[0]->on_live_beat(beat);
}

// A running session that records each tempo it is given.
class RecordingSession final : public LinkSession
{
  public:
    // Stores a reference to a vector owned by the link that made the session. The test can then
    // read the tempos after the service has taken the session, and the link must outlive it.
    explicit RecordingSession(std::vector<std::pair<double, double>>& tempos) : tempos_(tempos) {}
    asio::awaitable<void> disable() override { co_return; }
    void set_tempo(double beat, double bpm) override { tempos_.emplace_back(beat, bpm); }

  private:
    std::vector<std::pair<double, double>>& tempos_;
};

class RecordingLink final : public Link
{
  public:
    std::vector<std::pair<double, double>> tempos;
    asio::awaitable<std::unique_ptr<LinkSession>> start() override
    {
        co_return std::make_unique<RecordingSession>(tempos);
    }
};

TEST(LinkService, TheBeatIsThePositionMovedOnAtItsTempoSinceItsPacket)
{
    struct Case
    {
        const char* what;
        double position;
        double bpm;
        io::Clock::duration since;
        double beat;
    };
    // The expected beat is position + seconds * bpm / 60. For 40 ms at 126 bpm that is 40.5 + 0.04
    // * 2.1 = 40.584; for 1.5 s at 128 bpm it is -1.5 + 3.2 = 1.7, so a negative position passes
    // through zero without special treatment.
    const std::vector<Case> cases{
        {"no time since the packet", 16.25, 120.0, 0ms, 16.25},
        {"a quarter second at 120", 16.25, 120.0, 250ms, 16.75},
        {"one packet period at 126", 40.5, 126.0, 40ms, 40.584},
        {"before the grid's first beat", -1.5, 128.0, 1500ms, 1.7},
        {"across many beats", 1000.0, 60.0, 10s, 1010.0},
    };
    asio::io_context io;
    io::ManualClock clock;
    auto link = std::make_shared<RecordingLink>();
    const auto service = make_service(link, &clock);
    const auto send = [&](LinkCommand command) {
        bool done = false;
        asio::co_spawn(io, service->handle(to_service(kService, std::move(command), &admission)),
                       [&](std::exception_ptr e) {
                           // Set before the rethrow, so an error from the service leaves through
                           // the io_context with the command already marked as finished.
                           done = true;
                           if (e) {
                               std::rethrow_exception(e);
                           }
                       });
        ASSERT_TRUE(test::run_until(io, [&] { return done; }));
    };
    // One session serves every case; without it the service would have nothing to hand a tempo to.
    send(StartLink{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        link->tempos.clear();
        // Read before the clock moves, so that the packet is exactly c.since old when the service
        // handles the tempo.
        const auto at = clock.now();
        clock.advance(c.since);
        send(LinkTempo{c.position, c.bpm, at});
        ASSERT_EQ(link->tempos.size(), 1U);
        // The beat is computed and gets a tolerance; the bpm is handed through and must be equal.
        EXPECT_NEAR(link->tempos[0].first, c.beat, 1e-9);
        EXPECT_EQ(link->tempos[0].second, c.bpm);
    }
}

} // namespace
} // namespace qm::link
