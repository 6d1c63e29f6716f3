// Latency of the whole feed-to-output path on loopback: a feed datagram goes through the real feed
// listener on the network thread, the BRV processing thread and the network manager, and leaves as
// an OSC message (/quillmarsh/control, from a mixer control packet) or an ArtTimeCode packet (from
// a time packet of the live deck). Each iteration is one datagram; its time runs from just before
// the datagram is sent to the kernel's receive time stamp of the output, so the benchmark thread's
// own wake-up does not count. The argument is the pause between datagrams in microseconds: a pause
// lets every thread on the path fall asleep, as between the bursts of a real gateway.
#include "feed/codec/brv_records.hpp"
#include "feed/processing/brv_event_channel.hpp"
#include "feed/processing/brv_processor.hpp"
#include "msgpack/writer.hpp"
#include "net/artnet/artnet_packets.hpp"
#include "net/brv/brv_listener.hpp"
#include "net/link/link_feed_events.hpp"
#include "net/manager/network_thread.hpp"
#include "net/osc/feed_osc.hpp"
#include "net/show_control/builtin_net_services.hpp"
#include "net/tcnet/tcnet_service.hpp"
#include "sharing/sharing_service.hpp"
#include "web/web_service.hpp"

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace mp = qm::msgpack;
namespace nc = qm::net_command;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// The start and end lines of the threads would drown the figures.
const bool kQuiet = (spdlog::set_level(spdlog::level::warn), true);

constexpr std::uint32_t kLoopback = 0x7f000001;

std::chrono::nanoseconds realtime_now()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

sockaddr_in loopback_address(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(kLoopback);
    address.sin_port = htons(port);
    return address;
}

// A UDP socket on 127.0.0.1 (port 0: any free port) that stamps what it receives with the kernel's
// receive time. Closed with the object.
class LoopbackSocket
{
  public:
    explicit LoopbackSocket(std::uint16_t port = 0) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        const int on = 1;
        (void)::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        (void)::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        sockaddr_in address = loopback_address(port);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    ~LoopbackSocket() { ::close(fd_); }

    bool bound() const { return bound_; }

    std::uint16_t port() const
    {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);
    }

    void send_to(std::uint16_t port, const Bytes& datagram) const
    {
        const sockaddr_in target = loopback_address(port);
        (void)::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                       sizeof target);
    }

    struct Received
    {
        Bytes payload;
        std::chrono::nanoseconds at{};
    };

    // The next datagram, waiting at most `timeout`.
    std::optional<Received> receive(std::chrono::milliseconds timeout) const
    {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
            return std::nullopt;
        }
        Received received;
        received.payload.resize(2048);
        alignas(cmsghdr) char control[128];
        iovec io{received.payload.data(), received.payload.size()};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_, &message, 0);
        if (n < 0) {
            return std::nullopt;
        }
        received.payload.resize(static_cast<std::size_t>(n));
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts{};
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                received.at = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
            }
        }
        return received;
    }

    // Throws away whatever is queued.
    void drain() const
    {
        while (receive(0ms)) {
        }
    }

  private:
    int fd_;
    bool bound_ = false;
};

Bytes control_datagram(double crossfader)
{
    Bytes d{static_cast<std::uint8_t>(qm::feed::BrvKind::control)};
    mp::write_map_header(d, 7);
    const char* names[] = {"UpfaderA", "UpfaderB", "UpfaderC", "UpfaderD", "UpfaderE", "UpfaderF"};
    for (const char* name : names) {
        mp::write_str(d, name);
        mp::write_f64(d, 1.0);
    }
    mp::write_str(d, "Crossfader");
    mp::write_f64(d, crossfader);
    return d;
}

Bytes time_datagram(double position)
{
    Bytes d{static_cast<std::uint8_t>(qm::feed::BrvKind::time)};
    mp::write_map_header(d, 11);
    const char* names[] = {"Position", "Position2", "Pitch", "NormalizedPosition", "BPM", "Length"};
    const double values[] = {position, position * 2.0, 1.0, position / 300.0, 120.0, 300.0};
    for (int i = 0; i < 6; ++i) {
        mp::write_str(d, names[i]);
        mp::write_f64(d, values[i]);
    }
    for (const char* name : {"EQLow", "EQMid", "EQHigh"}) {
        mp::write_str(d, name);
        mp::write_f32(d, 0.5F);
    }
    mp::write_str(d, "Deck");
    mp::write_uint(d, 1);
    mp::write_str(d, "Beat");
    mp::write_uint(d, 1);
    return d;
}

// The network thread with the real show-control services and the BRV processing thread, wired
// as start-up wires them, with the feed listener on `feed_port`.
class FeedToOutputPath
{
  public:
    explicit FeedToOutputPath(std::uint16_t feed_port)
    {
        auto [sender, receiver] = qm::feed::make_brv_event_channel();
        qm::net::NetworkThreadConfig config;
        config.brv_events = std::make_shared<qm::feed::BrvEventSender>(std::move(sender));
        config.make_services = qm::net::builtin_net_services;
        auto started = qm::net::start_network_thread(std::move(config));
        if (!started) {
            error_ = started.error();
            return;
        }
        network_.emplace(std::move(*started));

        qm::feed::BrvThreadContext context;
        context.events = std::move(receiver);
        context.network.commands = network_->commands();
        context.network.web_server_running = network_->services().running(qm::web::kService);
        context.network.sklane_running = network_->services().running(qm::sharing::kService);
        const auto commands = network_->commands();
        context.listeners = {std::make_shared<qm::link::LinkFeedEvents>(commands),
                             std::make_shared<qm::osc::OscFeedEvents>(commands),
                             std::make_shared<qm::osc::Ma3FeedEvents>(commands)};
        state_ = context.state;
        stop_ = context.stop;
        // Deck 1 of this host plays on viewer deck 1, the live deck, on air; this host is the mixer.
        const std::uint32_t source = qm::brv::source_id_from(boost::asio::ip::address_v4(kLoopback));
        state_->decks[0].source_id.store(source);
        state_->decks[0].source_deck.store(1);
        state_->live_deck.store(1);
        state_->live_flag.store(true);
        state_->frame_rate.store(30.0);
        state_->mixer_source.store(source);
        processing_ = std::thread([context = std::move(context)]() mutable {
            qm::feed::run_brv_processing_thread(std::move(context));
        });
        post(nc::StartBrvListener{qm::MulticastMode::Off, feed_port, "127.0.0.1"});
    }
    FeedToOutputPath(const FeedToOutputPath&) = delete;
    FeedToOutputPath& operator=(const FeedToOutputPath&) = delete;

    ~FeedToOutputPath()
    {
        if (network_) {
            // Stopping the network thread drops the listener's event sender, which ends the
            // processing thread's queue.
            stop_->store(true);
            network_->stop();
        }
        if (processing_.joinable()) {
            processing_.join();
        }
    }

    const std::string& error() const { return error_; }
    void post(qm::NetCommand command) const { (void)network_->commands()->post(std::move(command)); }

  private:
    std::string error_;
    std::optional<qm::net::NetworkHandle> network_;
    std::shared_ptr<qm::feed::LiveDeckState> state_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::thread processing_;
};

// A port on 127.0.0.1 that was free a moment ago, for a listener the program binds itself.
std::uint16_t free_port()
{
    const LoopbackSocket probe;
    return probe.port();
}

// Sends `make(i)` from `feed` until `output` answers (the listeners bind after their start
// commands are handled); false when nothing answers within two seconds.
template <typename Make>
bool wait_until_flowing(const LoopbackSocket& feed, std::uint16_t feed_port, const LoopbackSocket& output,
                        Make make)
{
    for (int i = 0; i < 200; ++i) {
        feed.send_to(feed_port, make(i));
        if (output.receive(10ms)) {
            output.drain();
            return true;
        }
    }
    return false;
}

void report(benchmark::State& state, std::vector<double> micros)
{
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, std::size_t(q * micros.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p90_us"] = at(0.90);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
}

// A mixer control datagram to the /quillmarsh/control message it gives.
void BM_ControlDatagramToOsc(benchmark::State& state)
{
    const std::uint16_t feed_port = free_port();
    LoopbackSocket osc_out;
    const LoopbackSocket feed;
    FeedToOutputPath path(feed_port);
    if (!path.error().empty()) {
        state.SkipWithError(path.error().c_str());
        return;
    }
    // OSC output goes out while the OSC input runs.
    path.post(nc::StartOscListener{free_port(), "127.0.0.1"});
    path.post(nc::SetOscTarget{osc_out.port(), "127.0.0.1"});
    if (!wait_until_flowing(feed, feed_port, osc_out, [](int i) { return control_datagram(i * 0.001); })) {
        state.SkipWithError("no OSC output arrived");
        return;
    }
    const auto pause = std::chrono::microseconds(state.range(0));
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        const Bytes datagram = control_datagram((++i % 1000) * 0.001);
        const auto sent = realtime_now();
        feed.send_to(feed_port, datagram);
        const auto out = osc_out.receive(1000ms);
        if (!out) {
            state.SkipWithError("an OSC message was lost");
            break;
        }
        const double us = std::chrono::duration<double, std::micro>(out->at - sent).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
        std::this_thread::sleep_for(pause);
    }
    report(state, std::move(micros));
}
BENCHMARK(BM_ControlDatagramToOsc)->Arg(0)->Arg(20000)->UseManualTime()->Iterations(300);

// A time datagram of the live deck, one frame on, to the ArtTimeCode packet it gives. Needs the
// Art-Net port on 127.0.0.1 to be free.
void BM_TimeDatagramToArtTimeCode(benchmark::State& state)
{
    const std::uint16_t feed_port = free_port();
    LoopbackSocket artnet_out(qm::artnet::kArtnetPort);
    if (!artnet_out.bound()) {
        state.SkipWithError("the Art-Net port on 127.0.0.1 is taken");
        return;
    }
    const LoopbackSocket feed;
    FeedToOutputPath path(feed_port);
    if (!path.error().empty()) {
        state.SkipWithError(path.error().c_str());
        return;
    }
    path.post(nc::SetArtnetBindAddress{"127.0.0.1"});
    path.post(nc::SetArtnetEnabled{true});
    constexpr double kFrame = 1.0 / 30.0;
    // Half a frame in, so rounding never lands two datagrams on one frame.
    int frame = 0;
    const auto next_position = [&frame] { return (++frame + 0.5) * kFrame; };
    if (!wait_until_flowing(feed, feed_port, artnet_out,
                            [&](int) { return time_datagram(next_position()); })) {
        state.SkipWithError("no ArtTimeCode arrived");
        return;
    }
    const auto pause = std::chrono::microseconds(state.range(0));
    std::vector<double> micros;
    for (auto _ : state) {
        const Bytes datagram = time_datagram(next_position());
        const auto sent = realtime_now();
        feed.send_to(feed_port, datagram);
        const auto out = artnet_out.receive(1000ms);
        if (!out) {
            state.SkipWithError("an ArtTimeCode packet was lost");
            break;
        }
        const double us = std::chrono::duration<double, std::micro>(out->at - sent).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
        std::this_thread::sleep_for(pause);
        artnet_out.drain(); // a leader packet or a repeated frame never counts for the next one
    }
    report(state, std::move(micros));
}
BENCHMARK(BM_TimeDatagramToArtTimeCode)->Arg(0)->Arg(20000)->UseManualTime()->Iterations(300);

} // namespace
