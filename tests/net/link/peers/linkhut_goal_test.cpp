// Our Link node in the network manager beside LinkHut, fed the live deck's beats as the feed posts them:
// each beat's grid position with its instant, on an exact 120 bpm grid, then on one at 128. LinkHut
// follows our tempo, its ghost time stays ours, it announces each of our timelines as we do, and the beat
// it prints is the one we fed; a stop leaves it alone at once.
#include "net/link/discovery/datagrams.hpp"
#include "net/link/discovery/netns_tools.hpp"
#include "net/link/link_commands.hpp"
#include "net/link/link_feature.hpp"
#include "net/link/node/ping_responder.hpp"
#include "net/link/peers/peer_probes.hpp"
#include "net/manager/network_thread.hpp"
#include "support/sanitizers.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

namespace qm::link::test {
namespace {

// A beat grid: `beat` at `origin`, moving on at `bpm`.
struct Grid
{
    Steady::time_point origin;
    double beat = 0.0;
    double bpm = 120.0;

    double beat_at(Steady::time_point t) const
    {
        return beat + std::chrono::duration<double>(t - origin).count() * bpm / 60.0;
    }
    Steady::time_point time_of(double b) const
    {
        return origin + std::chrono::duration_cast<Steady::duration>(
                            std::chrono::duration<double>((b - beat) * 60.0 / bpm));
    }
};

// Posts each whole beat of the grid once its instant has come, as the feed's listener posts a live beat.
class BeatFeed
{
  public:
    explicit BeatFeed(std::shared_ptr<ServiceCommandPoster<LinkCommand>> poster) : poster_(std::move(poster))
    {
    }
    void follow(const Grid& grid)
    {
        grid_ = grid;
        next_ = std::ceil(grid.beat);
    }
    void post_due(Steady::time_point now)
    {
        for (; grid_.time_of(next_) <= now; next_ += 1.0) {
            EXPECT_FALSE(poster_->post(LinkTempo{next_, grid_.bpm, grid_.time_of(next_)}));
        }
    }
    const Grid& grid() const { return grid_; }

  private:
    std::shared_ptr<ServiceCommandPoster<LinkCommand>> poster_;
    Grid grid_;
    double next_ = 0.0;
};

class LinkHutGoal : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!LinkHut::installed()) {
            GTEST_SKIP() << "LinkHut (ableton-link-utils) or jackd (jackd2) is not installed";
        }
        hut = LinkHut::start("qm-linkhut-goal-" + std::to_string(::getpid()), 90s);
        ASSERT_TRUE(hut);
        // LinkHut's node is the one heard before ours runs.
        const auto deadline = Steady::now() + 15s;
        while (!hut_node && Steady::now() < deadline) {
            listen(20ms);
            for (const auto& [node, heard] : last_heard) {
                hut_node = node;
            }
        }
        ASSERT_TRUE(hut_node) << "LinkHut announced nothing" << hut->process().stderr_text();

        net::NetworkThreadConfig config;
        config.make_services = [](const net::NetWorld& world) {
            net::NetServiceList list;
            make_link_feature()->add_net_services(world, list);
            return list;
        };
        auto started = net::start_network_thread(std::move(config));
        ASSERT_TRUE(started) << started.error();
        network.emplace(std::move(*started));
        poster = make_poster(network->commands());
        ASSERT_FALSE(poster->post(StartLink{}));
    }
    void TearDown() override
    {
        if (network) {
            network->stop();
        }
        if (hut) {
            EXPECT_TRUE(hut->process().stop(5s).has_value());
        }
    }

    // Reads the group and LinkHut's lines for about `wait`.
    void listen(std::chrono::milliseconds wait)
    {
        for (const auto& datagram : capture.take()) {
            const auto heard = read_announcement(datagram.bytes, Steady::now());
            if (heard && heard->message_type == kAlive) {
                last_heard[heard->node] = *heard;
                alives.push_back(*heard);
            }
        }
        for (const auto& line : hut->take(wait)) {
            lines.push_back(line);
        }
    }
    std::optional<Announcement> ours() const
    {
        for (const auto& [node, heard] : last_heard) {
            if (node != *hut_node) {
                return heard;
            }
        }
        return std::nullopt;
    }

    GroupCapture capture;
    std::optional<LinkHut> hut;
    std::optional<NodeId> hut_node;
    std::map<NodeId, Announcement> last_heard;
    std::vector<Announcement> alives;
    std::vector<HutStatus> lines;
    std::optional<net::NetworkHandle> network;
    std::shared_ptr<ServiceCommandPoster<LinkCommand>> poster;
};

void report(const char* what, std::vector<double> values, const char* unit)
{
    std::cout << "figure " << what << ": median " << percentile(values, 0.5) << " " << unit << ", p99 "
              << percentile(values, 0.99) << " " << unit << ", n " << values.size() << "\n";
}

TEST_F(LinkHutGoal, FollowsOurBeatsAndTempo)
{
    BeatFeed feed(poster);
    feed.follow(Grid{Steady::now(), 0.0, 120.0});
    // 120 bpm until LinkHut has joined us and shows our tempo, 3 s at least.
    const auto joined_by = Steady::now() + 20s;
    const auto at_least = Steady::now() + 3s;
    bool joined = false;
    while (Steady::now() < joined_by && !(joined && Steady::now() >= at_least)) {
        feed.post_due(Steady::now());
        listen(2ms);
        joined = joined || (!lines.empty() && lines.back().peers == 1 && lines.back().tempo == 120.0);
    }
    ASSERT_TRUE(joined) << "LinkHut never showed us as its peer at 120 bpm";

    // 128 bpm from the next whole beat: LinkHut shows it within 1 s.
    const double switch_beat = std::ceil(feed.grid().beat_at(Steady::now())) + 1.0;
    const Grid fast{feed.grid().time_of(switch_beat), switch_beat, 128.0};
    while (Steady::now() < fast.origin) {
        feed.post_due(Steady::now());
        listen(1ms);
    }
    feed.follow(fast);
    std::optional<Steady::duration> shown;
    lines.clear();
    while (!shown && Steady::now() < fast.origin + 1s) {
        feed.post_due(Steady::now());
        listen(2ms);
        for (const auto& line : lines) {
            if (line.peers == 1 && line.tempo == 128.0) {
                shown = line.at - fast.origin;
                break;
            }
        }
    }
    ASSERT_TRUE(shown) << "LinkHut did not show 1 peer at 128.00 within 1 s; last: "
                       << (lines.empty() ? 0.0 : lines.back().tempo);
    std::cout << "figure 128 bpm shown after " << std::chrono::duration<double, std::milli>(*shown).count()
              << " ms\n";

    // 30 s at 128.
    lines.clear();
    alives.clear();
    const int fd = open_probe_socket();
    ASSERT_GE(fd, 0);
    const auto reference = Steady::now();
    const auto steady_ghost = [&] { return host_time_at(reference, Steady::now()); };
    std::vector<double> ghost_offsets_ms;
    int lost_probes = 0;
    const auto start = Steady::now();
    auto next_probe = start;
    while (Steady::now() < start + 30s) {
        feed.post_due(Steady::now());
        listen(2ms);
        if (Steady::now() < next_probe) {
            continue;
        }
        next_probe += 100ms;
        const auto mine = ours();
        const auto theirs = last_heard.find(*hut_node);
        if (!mine || !mine->measurement || theirs == last_heard.end() || !theirs->second.measurement) {
            ++lost_probes;
            continue;
        }
        const auto endpoint = [](const EndpointV4& e) { return asio::ip::udp::endpoint(e.address, e.port); };
        // Both ghost times against the steady clock, each the best of three pings.
        const auto to_hut = best_ghost_probe(fd, endpoint(*theirs->second.measurement), steady_ghost, 3);
        const auto to_us = best_ghost_probe(fd, endpoint(*mine->measurement), steady_ghost, 3);
        if (!to_hut || !to_us) {
            ++lost_probes;
            continue;
        }
        ghost_offsets_ms.push_back(std::abs(to_hut->offset_us - to_us->offset_us) / 1000.0);
    }
    ::close(fd);
    listen(150ms); // the last timeline's echo

    // The ghost times: every 100 ms.
    EXPECT_LE(lost_probes, 3);
    EXPECT_GE(ghost_offsets_ms.size(), 290U);
    EXPECT_LE(percentile(ghost_offsets_ms, 0.99), 1.0 * qm::test::kRealTimeBoundScale);
    report("|ghost offset| LinkHut - ours", ghost_offsets_ms, "ms");

    // Each of our timelines, announced by LinkHut byte for byte within 100 ms.
    std::vector<std::pair<Steady::time_point, std::vector<std::uint8_t>>> our_timelines;
    for (const auto& heard : alives) {
        if (heard.node != *hut_node && !heard.timeline.empty() &&
            (our_timelines.empty() || our_timelines.back().second != heard.timeline) &&
            heard.at < start + 30s) {
            our_timelines.emplace_back(heard.at, heard.timeline);
        }
    }
    EXPECT_GE(our_timelines.size(), 10U);
    std::vector<double> echo_ms;
    int missed = 0;
    for (const auto& [at, timeline] : our_timelines) {
        std::optional<double> echo;
        for (const auto& heard : alives) {
            if (heard.node == *hut_node && heard.timeline == timeline && heard.at + 100ms >= at) {
                echo = std::chrono::duration<double, std::milli>(heard.at - at).count();
                break;
            }
        }
        if (!echo || *echo > 100.0) {
            ++missed;
        } else {
            echo_ms.push_back(std::max(*echo, 0.0));
        }
    }
    EXPECT_EQ(missed, 0) << "of " << our_timelines.size() << " timelines";
    report("LinkHut's echo of our timeline", echo_ms, "ms");

    // LinkHut's beat against the one we fed, at each line's stamp, within the 4-beat quantum.
    std::vector<double> beat_ms;
    std::vector<double> beat_abs;
    double sum_ms = 0.0;
    // Only the last line of each read: its stamp is about when LinkHut wrote it.
    std::size_t compared = 0;
    for (const auto& line : lines) {
        EXPECT_EQ(line.tempo, 128.0);
        EXPECT_EQ(line.peers, 1);
        if (!line.last) {
            continue;
        }
        ++compared;
        const double difference = phase_difference(line.beats, fast.beat_at(line.at));
        beat_abs.push_back(std::abs(difference));
        beat_ms.push_back(std::abs(difference) * 60'000.0 / fast.bpm);
        sum_ms += difference * 60'000.0 / fast.bpm;
    }
    ASSERT_GE(compared, 1000U);
    const double mean_ms = sum_ms / static_cast<double>(compared);
    EXPECT_LE(std::abs(mean_ms), 1.0 * qm::test::kRealTimeBoundScale);
    // The beat LinkHut prints has two decimals (up to 0.005 beat off), and each line's stamp is when the
    // driver read it from LinkHut's terminal: a load on the machine delays that read by milliseconds at
    // times, though the clocks agree within microseconds (the probes above). The tail is held to 10 ms
    // of such delay; the figure is reported.
    EXPECT_LE(percentile(beat_abs, 0.99),
              (0.005 + 10.0 * fast.bpm / 60'000.0) * qm::test::kRealTimeBoundScale);
    std::cout << "figure beat difference mean " << mean_ms << " ms\n";
    report("|beat difference|", beat_ms, "ms");

    // A stop says goodbye: LinkHut is alone at once.
    ASSERT_FALSE(poster->post(StopLink{}));
    const auto stopped = Steady::now();
    std::optional<Steady::duration> alone;
    lines.clear();
    while (!alone && Steady::now() < stopped + 2s) {
        listen(2ms);
        for (const auto& line : lines) {
            if (line.peers == 0) {
                alone = line.at - stopped;
                break;
            }
        }
    }
    ASSERT_TRUE(alone) << "LinkHut still counted us 2 s after the stop";
    EXPECT_LE(*alone, 500ms);
    std::cout << "figure peers 0 after the stop: "
              << std::chrono::duration<double, std::milli>(*alone).count() << " ms\n";
}

} // namespace
} // namespace qm::link::test
