// Latency of the whole feed-to-output path on loopback: a feed datagram goes through the real feed
// listener on the network thread, the BRV processing thread and the network manager, and leaves as
// an OSC message (/quillmarsh/control, from a mixer control packet) or an ArtTimeCode packet (from
// a time packet of the live deck). Each iteration is one datagram; its time runs from just before
// the datagram is sent to the kernel's receive time stamp of the output, so the benchmark thread's
// own wake-up does not count. The argument is the pause between datagrams in microseconds: a pause
// lets every thread on the path fall asleep, as between the bursts of a real gateway.
// BM_FeedPathBesideBareRelay runs the same path beside a do-nothing relay on one steady load.
// BM_ControlDatagramToOscBesideUploads times the control path while six 2 MiB waveforms go to each of two
// sharing nodes (QUIC on the same network thread).
// BM_ControlDatagramToOscBesideWebFetches times the control path while the web server on the same network
// thread serves /logo.png to a client fetching it over and over.
#include "bench/web/bench_network.hpp"
#include "bench/web/https_client.hpp"
#include "bench/web/ws_browsers.hpp"
#include "feed/codec/brv_decode.hpp"
#include "feed/codec/brv_records.hpp"
#include "feed/processing/brv_event_channel.hpp"
#include "feed/processing/brv_processor.hpp"
#include "msgpack/writer.hpp"
#include "net/artnet/artnet_commands.hpp"
#include "net/artnet/artnet_feature.hpp"
#include "net/artnet/artnet_packets.hpp"
#include "net/brv/brv_commands.hpp"
#include "net/brv/brv_listener.hpp"
#include "net/brv/feed_feature.hpp"
#include "net/link/link_commands.hpp"
#include "net/link/link_feature.hpp"
#include "net/link/node/instance.hpp"
#include "net/manager/listener_service.hpp"
#include "net/manager/network_thread.hpp"
#include "net/osc/osc_codec.hpp"
#include "net/osc/osc_commands.hpp"
#include "net/osc/osc_feature.hpp"
#include "net/sacn/sacn_feature.hpp"
#include "net/support/support_feature.hpp"
#include "net/tcnet/tcnet_feature.hpp"
#include "services/feature.hpp"
#include "sharing/sharing_feature.hpp"
#include "sharing/waveform_upload.hpp"
#include "util/text.hpp"
#include "web/chat_state.hpp"
#include "web/web_certificate_files.hpp"
#include "web/web_commands.hpp"
#include "web/web_feature.hpp"

#if QM_BENCH_WITH_QUIC_NODE
#include "bench/sharing/bench_sharing.hpp"
#include "io/clock.hpp"
#include "logging/net_log.hpp"

#include <spdlog/sinks/base_sink.h>

#include "logging/environment.hpp"
#include "sharing/node/node_process.hpp"
#include "sharing/quic/quic_connection.hpp"
#include "sharing/sharing_domain.hpp"
#include <mutex>
#endif

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace mp = qm::msgpack;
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
    int fd() const { return fd_; }
    void ask_receive_buffer(int bytes) const
    {
        (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }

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

// `beat`: the beat in the bar the datagram carries.
Bytes time_datagram(double position, std::uint64_t deck = 1, std::uint64_t beat = 1)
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
    mp::write_uint(d, deck);
    mp::write_str(d, "Beat");
    mp::write_uint(d, beat);
    return d;
}

// The program's network features in the program's order (those without an engine of the audio,
// MIDI or project kind).
// `with_sharing` false: without the program's sharing feature (a benchmark brings a sharing client of
// its own under the same service name).
qm::services::FeatureList network_features(bool with_sharing = true)
{
    qm::services::FeatureList features;
    features.add(qm::brv::make_feed_feature());
    features.add(qm::link::make_link_feature());
    features.add(qm::osc::make_osc_feature());
    features.add(qm::artnet::make_artnet_feature());
    features.add(qm::sacn::make_sacn_feature());
    features.add(qm::web::make_web_feature(std::make_shared<qm::web::SharedChatState>(),
                                           std::make_shared<qm::web::WebCertificateFiles>()));
    features.add(qm::tcnet::make_tcnet_feature());
    if (with_sharing) {
        features.add(qm::sharing::make_sharing_feature(nullptr));
    }
    features.add(qm::support::make_support_feature());
    return features;
}

// The network thread with the real show-control services and the BRV processing thread with their
// feed listeners, wired as start-up wires them, with the feed listener on `feed_port`; `config_dir` is
// the folder of the web server's certificate (none: the web server cannot start).
class FeedToOutputPath
{
  public:
    // `extra`: one more feature beside the show-control ones (its network services on the same thread);
    // `with_sharing` false leaves the program's sharing feature out.
    explicit FeedToOutputPath(std::uint16_t feed_port, std::optional<std::filesystem::path> config_dir = {},
                              std::shared_ptr<const qm::services::Feature> extra = nullptr,
                              bool with_sharing = true)
    {
        auto features = network_features(with_sharing);
        if (extra) {
            features.add(std::move(extra));
        }
        auto started = qm::web::start_bench_network(features, std::move(config_dir));
        if (!started.network) {
            error_ = started.error;
            return;
        }
        network_ = std::move(started.network);

        qm::feed::BrvThreadContext context;
        context.events = std::move(started.events);
        const auto commands = network_->commands();
        qm::services::FeatureContext outputs;
        outputs.network = commands;
        outputs.network_services = &network_->services();
        outputs.live = context.state;
        outputs.project_name = std::make_shared<qm::feed::SharedProjectName>();
        context.listeners = features.feed_listeners(outputs);
        state_ = context.state;
        stop_ = context.stop;
        // Deck 1 of this host plays on viewer deck 1, the live deck, on air; this host is the mixer.
        const std::uint32_t source = qm::brv::source_id_from(boost::asio::ip::address_v4(kLoopback));
        qm::feed::DeckRouting routing;
        routing.decks[0] = qm::feed::DeckRoute{source, 1};
        // Decks 2 to 4 of the same host play on viewer decks 2 to 4 (the background traffic's decks).
        for (std::uint8_t deck = 2; deck <= 4; ++deck) {
            routing.decks[deck - 1] = qm::feed::DeckRoute{source, deck};
        }
        routing.mixer_source = source;
        state_->publish_routing(routing);
        // Published before the processing thread starts: its processor begins from them.
        qm::feed::LiveSnapshot live = state_->live();
        live.live_deck = 1;
        live.live_flag = true;
        state_->publish_live(live);
        qm::feed::LiveConfiguration configuration = state_->configuration();
        configuration.frame_rate = 30.0;
        state_->publish_configuration(configuration);
        processing_ = std::thread([context = std::move(context)]() mutable {
            qm::feed::run_brv_processing_thread(std::move(context));
        });
        (void)qm::net::make_listener_poster<qm::brv::StartBrvListener, qm::brv::StopBrvListener>(
            commands, qm::brv::kFeedListenerService)
            ->post(qm::brv::StartBrvListener{qm::brv::MulticastMode::Off, feed_port, "127.0.0.1"});
    }
    FeedToOutputPath(const FeedToOutputPath&) = delete;
    FeedToOutputPath& operator=(const FeedToOutputPath&) = delete;

    ~FeedToOutputPath()
    {
        if (network_) {
            // Dropping the stopped network thread's runtime drops the event senders (the listener's, and
            // those of the web server's tasks still waiting there), which ends the processing thread's queue.
            stop_->store(true);
            network_->stop();
            network_.reset();
        }
        if (processing_.joinable()) {
            processing_.join();
        }
    }

    const std::string& error() const { return error_; }
    std::shared_ptr<qm::NetCommandSender> commands() const { return network_->commands(); }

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

// Starts the path's OSC output towards `osc_out` and waits until control datagrams come out there;
// false (the benchmark skipped with the reason) when the path did not start or nothing came.
bool start_osc_output(benchmark::State& state, const FeedToOutputPath& path, const LoopbackSocket& feed,
                      std::uint16_t feed_port, const LoopbackSocket& osc_out)
{
    if (!path.error().empty()) {
        state.SkipWithError(path.error().c_str());
        return false;
    }
    // OSC output goes out while the OSC input runs.
    (void)qm::osc::make_listener_poster(path.commands())
        ->post(qm::osc::StartOscListener{free_port(), "127.0.0.1"});
    (void)qm::osc::make_output_poster(path.commands())
        ->post(qm::osc::SetOscTarget{osc_out.port(), "127.0.0.1"});
    if (!wait_until_flowing(feed, feed_port, osc_out, [](int i) { return control_datagram(i * 0.001); })) {
        state.SkipWithError("no OSC output arrived");
        return false;
    }
    return true;
}

bool is_control_message(const Bytes& payload)
{
    const auto packet = qm::osc::decode_osc_packet(payload);
    const auto* message = packet ? std::get_if<qm::OscMessage>(&packet->content) : nullptr;
    return message != nullptr && message->address == "/quillmarsh/control";
}

// Each iteration: one control datagram to the /quillmarsh/control message it gives (other OSC messages,
// the beats', never count), then `pause`.
void time_control_to_osc(benchmark::State& state, const LoopbackSocket& feed, std::uint16_t feed_port,
                         const LoopbackSocket& osc_out, std::chrono::microseconds pause)
{
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        const Bytes datagram = control_datagram((++i % 1000) * 0.001);
        osc_out.drain();
        const auto sent = realtime_now();
        feed.send_to(feed_port, datagram);
        std::optional<LoopbackSocket::Received> out;
        for (out = osc_out.receive(1000ms); out && !is_control_message(out->payload);
             out = osc_out.receive(1000ms)) {
        }
        if (!out) {
            state.SkipWithError("an OSC message was lost");
            break;
        }
        const double us = std::chrono::duration<double, std::micro>(out->at - sent).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
        std::this_thread::sleep_for(pause);
    }
    qm::web::report_percentiles(state, std::move(micros));
}

// A mixer control datagram to the /quillmarsh/control message it gives.
void BM_ControlDatagramToOsc(benchmark::State& state)
{
    const std::uint16_t feed_port = free_port();
    LoopbackSocket osc_out;
    const LoopbackSocket feed;
    FeedToOutputPath path(feed_port);
    if (!start_osc_output(state, path, feed, feed_port, osc_out)) {
        return;
    }
    const auto pause = std::chrono::microseconds(state.range(0));
    time_control_to_osc(state, feed, feed_port, osc_out, pause);
}
BENCHMARK(BM_ControlDatagramToOsc)->Arg(0)->Arg(20000)->UseManualTime()->Iterations(300);

// A mixer control datagram to the /quillmarsh/control message it gives, with the web server on the same
// network thread serving /logo.png over TLS to a client on a thread of its own that fetches
// it over and over on one kept-alive connection (first argument 1; 0: no web server, the baseline); the
// second argument is the pause after each datagram in microseconds. Also reported: the client's fetches a
// second while the datagrams were timed.
void BM_ControlDatagramToOscBesideWebFetches(benchmark::State& state)
{
    const bool with_web = state.range(0) != 0;
    const auto pause = std::chrono::microseconds(state.range(1));
    const std::uint16_t feed_port = free_port();
    LoopbackSocket osc_out;
    const LoopbackSocket feed;
    const qm::web::ScratchFolder folder;
    FeedToOutputPath path(feed_port, folder.path());
    if (!start_osc_output(state, path, feed, feed_port, osc_out)) {
        return;
    }
    std::optional<qm::web::FetchLoop> fetches;
    if (with_web) {
        const std::uint16_t web_port = qm::web::free_tcp_port();
        (void)qm::web::make_web_server_poster(path.commands())->post(qm::web::StartWebServer{web_port});
        // The server makes its certificate's files first; the client connects once it can read them.
        fetches.emplace(web_port, folder.path() / "webserver-cert.pem", "/logo.png");
        for (int i = 0; i < 500 && fetches->fetched() < 10; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        if (fetches->fetched() < 10) {
            state.SkipWithError("the web server did not serve /logo.png within 5 s");
            return;
        }
    }
    const std::uint64_t fetched_before = fetches ? fetches->fetched() : 0;
    const auto started = std::chrono::steady_clock::now();
    time_control_to_osc(state, feed, feed_port, osc_out, pause);
    if (fetches) {
        state.counters["fetches_per_s"] =
            static_cast<double>(fetches->fetched() - fetched_before) /
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
}
BENCHMARK(BM_ControlDatagramToOscBesideWebFetches)
    ->ArgNames({"web", "pause_us"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 20000})
    ->Args({1, 20000})
    ->UseManualTime()
    ->Iterations(1000);

// A mixer control datagram to the /quillmarsh/control message it gives, with the web server on the same
// network thread streaming the deck grid (six decks and the live timecode, 25 ticks a second, posted by a
// thread of its own) to the first argument's number of browsers on "/ws" (0: no web server, the
// baseline); the second argument is the pause after each datagram in microseconds.
void BM_ControlDatagramToOscBesideBrowsers(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const auto pause = std::chrono::microseconds(state.range(1));
    const std::uint16_t feed_port = free_port();
    LoopbackSocket osc_out;
    const LoopbackSocket feed;
    const qm::web::ScratchFolder folder;
    FeedToOutputPath path(feed_port, folder.path());
    if (!start_osc_output(state, path, feed, feed_port, osc_out)) {
        return;
    }
    std::optional<qm::web::Browsers> browsers;
    std::atomic<bool> feeding{true};
    std::thread feeder;
    if (count > 0) {
        const std::uint16_t web_port = qm::web::free_tcp_port();
        const auto server = qm::web::make_web_server_poster(path.commands());
        (void)server->post(qm::web::StartWebServer{web_port});
        (void)server->post(qm::web::SetWebViewerMode{1});
        const auto certificate = folder.path() / "webserver-cert.pem";
        qm::web::HttpsClient probe(web_port, certificate);
        bool up = false;
        for (int i = 0; i < 500 && !up; ++i) {
            up = std::filesystem::exists(certificate) && probe.connect().empty();
            if (!up) {
                std::this_thread::sleep_for(10ms);
            }
        }
        if (!up) {
            state.SkipWithError("the web server did not answer within 5 s");
            return;
        }
        browsers.emplace(web_port, certificate, count);
        if (!browsers->error().empty()) {
            state.SkipWithError(browsers->error().c_str());
            return;
        }
        feeder = std::thread(
            [&feeding, feed_poster = qm::web::make_feed_poster(path.commands(), qm::web::kService)] {
                auto next = std::chrono::steady_clock::now();
                for (int tick = 0; feeding.load(); ++tick) {
                    qm::web::post_deck_grid_tick(*feed_poster, tick);
                    next += 40ms;
                    std::this_thread::sleep_until(next);
                }
            });
    }
    time_control_to_osc(state, feed, feed_port, osc_out, pause);
    feeding = false;
    if (feeder.joinable()) {
        feeder.join();
    }
    if (browsers) {
        state.counters["browser_frames_min"] = static_cast<double>(browsers->fewest());
        if (browsers->failed()) {
            state.SkipWithError("a browser's connection failed");
        }
    }
}
BENCHMARK(BM_ControlDatagramToOscBesideBrowsers)
    ->ArgNames({"browsers", "pause_us"})
    ->Args({0, 20000})
    ->Args({10, 20000})
    ->Args({50, 20000})
    ->UseManualTime()
    ->Iterations(500);

// The live deck playing at 120 bpm as a gateway reports it: one time datagram every 40 ms, its beat in
// the bar moving on every half second, so every beat goes to the outputs (Link among them).
class LiveDeckPlaying
{
  public:
    explicit LiveDeckPlaying(std::uint16_t feed_port)
        : thread_([this, feed_port] {
              const auto start = std::chrono::steady_clock::now();
              for (auto due = start; !stop_.load(); due += 40ms) {
                  const double position = 10.0 + std::chrono::duration<double>(due - start).count();
                  const auto beat = static_cast<std::uint64_t>(position * 2.0) % 4 + 1;
                  socket_.send_to(feed_port, time_datagram(position, 1, beat));
                  std::this_thread::sleep_until(due + 40ms);
              }
          })
    {
    }
    LiveDeckPlaying(const LiveDeckPlaying&) = delete;
    LiveDeckPlaying& operator=(const LiveDeckPlaying&) = delete;
    ~LiveDeckPlaying()
    {
        stop_.store(true);
        thread_.join();
    }

  private:
    LoopbackSocket socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Another Link node in this process, on a Link IO thread of its own, enabled.
class LinkPeer
{
  public:
    LinkPeer()
    {
        std::optional<qm::Result<std::unique_ptr<qm::link::LinkInstance>>> started;
        boost::asio::co_spawn(
            io_,
            [&]() -> boost::asio::awaitable<void> {
                started.emplace(co_await qm::link::start_link_io(qm::link::LinkWorld{}));
            },
            boost::asio::detached);
        io_.run();
        if (!started || !*started) {
            error_ = started ? started->error() : "the peer's start failed";
            return;
        }
        instance_ = std::move(**started);
    }
    LinkPeer(const LinkPeer&) = delete;
    LinkPeer& operator=(const LinkPeer&) = delete;
    ~LinkPeer()
    {
        if (instance_) {
            io_.restart();
            boost::asio::co_spawn(io_, qm::link::disable_link(*instance_), boost::asio::detached);
            io_.run();
        }
    }

    const std::string& error() const { return error_; }
    // Waits until the peer counts `peers` others in its session; false after five seconds.
    bool wait_for_peers(std::size_t peers) const
    {
        for (int i = 0; i < 500; ++i) {
            if (instance_->records().session_peer_count->get() == peers) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

  private:
    boost::asio::io_context io_;
    std::unique_ptr<qm::link::LinkInstance> instance_;
    std::string error_;
};

// Link's discovery speaks only on addresses outside 127/8. Inside the private namespace of
// tests/support/netns-run (QM_IN_NETNS set), this gives loopback the LAN address 192.168.77.5/24, as
// `ip addr add 192.168.77.5/24 dev lo` would (one that is already there is fine); outside it, the host's
// own interfaces serve and nothing is added. Returns why the address could not be added; empty when it was.
std::string give_namespace_a_lan_address()
{
    if (std::getenv("QM_IN_NETNS") == nullptr) {
        return {};
    }
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return std::string("no netlink socket: ") + std::strerror(errno);
    }
    struct
    {
        nlmsghdr header;
        ifaddrmsg address;
        std::array<std::uint8_t, 2 * RTA_LENGTH(4)> attributes; // IFA_LOCAL and IFA_ADDRESS
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = RTM_NEWADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL;
    request.address.ifa_family = AF_INET;
    request.address.ifa_prefixlen = 24;
    request.address.ifa_index = ::if_nametoindex("lo");
    const std::uint32_t lan = htonl(0xc0a84d05); // 192.168.77.5
    for (const unsigned short type : {IFA_LOCAL, IFA_ADDRESS}) {
        const rtattr attribute{static_cast<unsigned short>(RTA_LENGTH(sizeof(lan))), type};
        std::uint8_t* at = request.attributes.data() + (type == IFA_LOCAL ? 0 : RTA_LENGTH(sizeof(lan)));
        std::memcpy(at, &attribute, sizeof(attribute));
        std::memcpy(at + RTA_LENGTH(0), &lan, sizeof(lan));
        request.header.nlmsg_len += RTA_ALIGN(attribute.rta_len);
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::string error;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof(kernel)) < 0) {
        error = std::string("netlink send: ") + std::strerror(errno);
    } else {
        alignas(nlmsghdr) std::array<char, 1024> reply{};
        const ssize_t got = ::recv(fd, reply.data(), reply.size(), 0);
        const auto* header = reinterpret_cast<const nlmsghdr*>(reply.data());
        if (got < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))) || header->nlmsg_type != NLMSG_ERROR) {
            error = "no netlink answer to adding 192.168.77.5/24 to lo";
        } else if (const int code = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
                   code != 0 && code != EEXIST) {
            error = std::string("adding 192.168.77.5/24 to lo: ") + std::strerror(code);
        }
    }
    ::close(fd);
    return error;
}

// A mixer control datagram to the /quillmarsh/control message it gives while the live deck plays at
// 120 bpm; the first argument 1 runs Link beside it with a peer in its session (0: Link off), the second is
// the pause after each datagram in microseconds. Link's discovery needs an interface besides loopback:
// inside tests/support/netns-run the benchmark gives itself one (give_namespace_a_lan_address).
void BM_ControlDatagramToOscBesideLink(benchmark::State& state)
{
    const bool with_link = state.range(0) != 0;
    const auto pause = std::chrono::microseconds(state.range(1));
    const std::uint16_t feed_port = free_port();
    LoopbackSocket osc_out;
    const LoopbackSocket feed;
    FeedToOutputPath path(feed_port);
    if (!start_osc_output(state, path, feed, feed_port, osc_out)) {
        return;
    }
    std::optional<LinkPeer> peer;
    if (with_link) {
        if (const std::string why = give_namespace_a_lan_address(); !why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        peer.emplace();
        if (!peer->error().empty()) {
            state.SkipWithError(peer->error().c_str());
            return;
        }
        (void)qm::link::make_poster(path.commands())->post(qm::link::StartLink{});
        if (!peer->wait_for_peers(1)) {
            state.SkipWithError("the program's Link node and the peer did not meet");
            return;
        }
    }
    const LiveDeckPlaying live(feed_port);
    std::this_thread::sleep_for(1s);
    time_control_to_osc(state, feed, feed_port, osc_out, pause);
}
BENCHMARK(BM_ControlDatagramToOscBesideLink)
    ->ArgNames({"link", "pause_us"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 20000})
    ->Args({1, 20000})
    ->UseManualTime()
    ->Iterations(1000);

#if QM_BENCH_WITH_QUIC_NODE
// A sharing node's QUIC connection on the network thread beside the control path: it connects to the
// scripted test node and takes every datagram the node sends until the service shuts down.
class QuicBesideService final : public qm::net::NetService
{
  public:
    QuicBesideService(std::uint16_t node_port, std::string ca_file)
        : node_port_(node_port), env_{{"SSL_CERT_FILE", std::move(ca_file)}}
    {
    }
    std::string_view name() const override { return "quic-beside"; }
    void attach(const qm::net::NetServiceContext& context) override
    {
        boost::asio::co_spawn(context.executor, run(), boost::asio::detached);
    }
    boost::asio::awaitable<void> handle(qm::NetCommand) override { co_return; }
    boost::asio::awaitable<void> shutdown() override
    {
        if (connection_) {
            connection_->close(0, "bye");
        }
        co_return;
    }
    void release() override { connection_.reset(); }

    std::atomic<std::uint16_t> local_port{0};
    std::atomic<std::uint64_t> taken{0};

  private:
    boost::asio::awaitable<void> run()
    {
        const qm::sharing::QuicCallContext context{clock_, env_};
        const boost::asio::ip::udp::endpoint node(boost::asio::ip::address_v4(kLoopback), node_port_);
        connection_ = co_await qm::sharing::connect_skerrowlane_path(
            context, node, "12345678." + std::string(qm::sharing::kSharingDomain));
        if (!connection_) {
            co_return;
        }
        local_port = connection_->local_address().port();
        auto connection = *connection_;
        for (;;) {
            auto next = co_await connection.next_datagram();
            if (next.index() != 0) {
                co_return;
            }
            ++taken;
        }
    }

    std::uint16_t node_port_;
    qm::io::SteadyClock clock_;
    qm::MapEnvironment env_;
    std::optional<qm::sharing::QuicConnection> connection_;
};

class QuicBesideFeature final : public qm::services::Feature
{
  public:
    explicit QuicBesideFeature(std::shared_ptr<QuicBesideService> service) : service_(std::move(service)) {}
    std::string_view name() const override { return "quic-beside"; }
    void add_net_services(const qm::net::NetWorld&, qm::net::NetServiceList& list) const override
    {
        list.add(service_);
    }

  private:
    std::shared_ptr<QuicBesideService> service_;
};

// A mixer control datagram to the /quillmarsh/control message it gives, with a sharing node's QUIC
// connection on the same network thread. First argument: 0, the connection idle; 1, garbage at the
// connection's port, 10,000 datagrams of 120 bytes every 100 ms from the node's address and as many from
// another address; 2, the node flooding full-size datagrams (5,000 every 100 ms, as many as its congestion
// window lets through). Also reported: the datagrams the connection took a second.
void BM_ControlDatagramToOscBesideQuic(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    auto pki = qm::test::TestPki::make(std::string(qm::sharing::kSharingDomain));
    if (!pki) {
        state.SkipWithError("make-test-pki failed");
        return;
    }
    nlohmann::json script{{"quiet", true}};
    if (mode == 1) {
        script["garbage"] = {{"count", 10000}, {"size", 120}};
        script["repeat_ms"] = 100;
    } else if (mode == 2) {
        script["flood"] = {{"count", 5000}};
        script["repeat_ms"] = 100;
    }
    auto node = qm::test::NodeProcess::start(script, *pki);
    if (!node) {
        state.SkipWithError("the test node did not start");
        return;
    }
    auto service = std::make_shared<QuicBesideService>(node->port, pki->file("ca.pem"));
    const std::uint16_t feed_port = free_port();
    LoopbackSocket osc_out;
    const LoopbackSocket feed;
    FeedToOutputPath path(feed_port, {}, std::make_shared<QuicBesideFeature>(service));
    if (!start_osc_output(state, path, feed, feed_port, osc_out)) {
        return;
    }
    for (int i = 0; i < 500 && service->local_port == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    if (service->local_port == 0) {
        state.SkipWithError("no QUIC connection to the test node");
        return;
    }
    std::atomic<bool> stop{false};
    std::thread other;
    if (mode == 1) {
        other = std::thread([&] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(service->local_port);
            to.sin_addr.s_addr = htonl(kLoopback);
            std::array<std::uint8_t, 120> junk{};
            while (!stop) {
                for (int i = 0; i < 10000 && !stop; ++i) {
                    junk[0] = static_cast<std::uint8_t>(i);
                    ::sendto(fd, junk.data(), junk.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                             sizeof to);
                }
                std::this_thread::sleep_for(100ms);
            }
            ::close(fd);
        });
    }
    const std::uint64_t taken_before = service->taken;
    const auto started = std::chrono::steady_clock::now();
    time_control_to_osc(state, feed, feed_port, osc_out, std::chrono::microseconds(0));
    state.counters["quic_datagrams_per_s"] =
        static_cast<double>(service->taken - taken_before) /
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    stop = true;
    if (other.joinable()) {
        other.join();
    }
}
BENCHMARK(BM_ControlDatagramToOscBesideQuic)
    ->ArgNames({"load"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(2000);

// A mixer control datagram to the /quillmarsh/control message it gives, with the sharing client on the
// same network thread connected to a node that sends bad input for 6 s after the handshake: 1,000 random
// datagrams and 100 malformed "nodes" messages every 100 ms (10,000 and 1,000 a second), the client's
// clock probes answered meanwhile. Argument 1: that node; 0: the node sends nothing bad (the baseline).
// The control datagrams are timed 1 ms apart within the window. Also reported: when the timing ended,
// in seconds after the handshake (under 6: all of it under the bad input), and the path's warnings about
// dropped server messages (a few, then summaries: the bad input reached the path).
class DroppedMessageLines final : public spdlog::sinks::base_sink<std::mutex>
{
  public:
    std::atomic<int> lines{0};

  protected:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        const std::string_view text(message.payload.data(), message.payload.size());
        if (text.find("dropped a server message") != std::string_view::npos) {
            ++lines;
        }
    }
    void flush_() override {}
};

void BM_ControlDatagramToOscBesideBadNode(benchmark::State& state)
{
    const bool bad = state.range(0) != 0;
    auto pki = qm::test::TestPki::make(std::string(qm::sharing::kSharingDomain));
    if (!pki) {
        state.SkipWithError("make-test-pki failed");
        return;
    }
    nlohmann::json script{{"clock_reply", {{"offset_us", 0}}}};
    if (bad) {
        script["bad_datagrams"] = {{"random", 1000}, {"nodes", 100}, {"until_ms", 6000}};
        script["repeat_ms"] = 100;
    }
    auto node = qm::test::NodeProcess::start(script, *pki);
    if (!node) {
        state.SkipWithError("the test node did not start");
        return;
    }
    // Attached before the network thread starts, taken off after it ended.
    auto dropped = std::make_shared<DroppedMessageLines>();
    auto& sinks = qm::log::net_log().sinks();
    sinks.push_back(dropped);
    struct SinkOff
    {
        std::vector<spdlog::sink_ptr>& sinks;
        ~SinkOff() { sinks.pop_back(); }
    } sink_off{sinks};
    const std::uint16_t feed_port = free_port();
    LoopbackSocket osc_out;
    const LoopbackSocket feed;
    FeedToOutputPath path(
        feed_port, {}, std::make_shared<qm::bench::LoopbackSharingFeature>(node->port, pki->file("ca.pem")),
        false);
    if (!start_osc_output(state, path, feed, feed_port, osc_out)) {
        return;
    }
    (void)qm::sharing::make_sharing_poster(path.commands())->post(qm::sharing::StartSkerrowlane{false});
    if (!node->next_event("handshake", 10s)) {
        state.SkipWithError("the sharing client did not reach the node");
        return;
    }
    const auto handshake = std::chrono::steady_clock::now();
    // The node's events are read on a thread of their own, so that its output never fills the pipe.
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            (void)node->events_within(100ms);
            node->seen.clear();
        }
    });
    std::this_thread::sleep_for(300ms);
    time_control_to_osc(state, feed, feed_port, osc_out, std::chrono::microseconds(1000));
    state.counters["timed_until_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - handshake).count();
    state.counters["dropped_lines"] = dropped->lines.load();
    stop = true;
    reader.join();
}
BENCHMARK(BM_ControlDatagramToOscBesideBadNode)
    ->ArgNames({"bad"})
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(2000);
#endif

#if QM_BENCH_WITH_QUIC_NODE
// Upload tasks to two nodes on the network thread, over one list of six 2 MiB waveforms.
class UploadsBesideService final : public qm::net::NetService
{
  public:
    UploadsBesideService(std::vector<std::uint16_t> node_ports, std::string ca_file)
        : node_ports_(std::move(node_ports)), env_{{"SSL_CERT_FILE", std::move(ca_file)}}
    {
        for (int deck = 0; deck < 6; ++deck) {
            records_.push_back(qm::sharing::make_scanned_waveform(
                qm::compute_md5_hex("Bench track " + std::to_string(deck)),
                std::vector<std::uint8_t>(2 * 1024 * 1024, static_cast<std::uint8_t>(deck)), 0.0,
                static_cast<std::uint64_t>(6 - deck)));
        }
    }
    std::string_view name() const override { return "uploads-beside"; }
    void attach(const qm::net::NetServiceContext& context) override
    {
        list_.emplace(qm::sharing::UploadListValue{records_, 0});
        auto queue = qm::io::make_queue<qm::sharing::WaveformKey>(context.executor);
        reports_.emplace(std::move(queue.second));
        for (const auto port : node_ports_) {
            boost::asio::co_spawn(context.executor, run(port, list_->reader(), queue.first),
                                  boost::asio::detached);
        }
    }
    boost::asio::awaitable<void> handle(qm::NetCommand) override { co_return; }
    boost::asio::awaitable<void> shutdown() override
    {
        for (auto& link : links_) {
            link->close(0, "bye");
        }
        co_return;
    }
    void release() override
    {
        links_.clear();
        list_.reset();
        reports_.reset();
    }

    std::atomic<int> connected{0};
    // Distinct waveform buffers and how many holders each has, counted on the network thread's behalf.
    std::size_t buffers() const { return records_.size(); }
    long holders() const
    {
        long total = 0;
        for (const auto& r : records_) {
            total += r->data.use_count();
        }
        return total;
    }

  private:
    boost::asio::awaitable<void> run(std::uint16_t port, qm::sharing::UploadListReader list,
                                     qm::sharing::UploadReportSender reports)
    {
        const qm::sharing::QuicCallContext context{clock_, env_};
        const boost::asio::ip::udp::endpoint node(boost::asio::ip::address_v4(kLoopback), port);
        auto connection = co_await qm::sharing::connect_skerrowlane_path(
            context, node, "12345678." + std::string(qm::sharing::kSharingDomain));
        if (!connection) {
            co_return;
        }
        auto link = qm::sharing::make_quic_path_link(std::move(*connection));
        links_.push_back(link);
        ++connected;
        co_await qm::sharing::upload_waveform(qm::sharing::quic_upload_connection(link), std::move(list),
                                              std::move(reports), clock_);
    }

    std::vector<std::uint16_t> node_ports_;
    qm::io::SteadyClock clock_;
    qm::MapEnvironment env_;
    std::vector<qm::sharing::WaveformRecord> records_;
    std::optional<qm::sharing::UploadList> list_;
    std::optional<qm::sharing::UploadReportReceiver> reports_;
    std::vector<std::shared_ptr<qm::sharing::PathLink>> links_;
};

class UploadsBesideFeature final : public qm::services::Feature
{
  public:
    explicit UploadsBesideFeature(std::shared_ptr<UploadsBesideService> service)
        : service_(std::move(service))
    {
    }
    std::string_view name() const override { return "uploads-beside"; }
    void add_net_services(const qm::net::NetWorld&, qm::net::NetServiceList& list) const override
    {
        list.add(service_);
    }

  private:
    std::shared_ptr<UploadsBesideService> service_;
};

// A mixer control datagram to the /quillmarsh/control message it gives while six 2 MiB waveforms are
// uploaded, paced, to each of two nodes on the same network thread (target: p99 under 0.5 ms). Also
// reported: the distinct waveform buffers (each file is held once) and their holders.
void BM_ControlDatagramToOscBesideUploads(benchmark::State& state)
{
    auto pki = qm::test::TestPki::make(std::string(qm::sharing::kSharingDomain));
    if (!pki) {
        state.SkipWithError("make-test-pki failed");
        return;
    }
    const nlohmann::json script{{"quiet", true}, {"stream_reply", {{"hex", "00"}}}};
    auto first = qm::test::NodeProcess::start(script, *pki);
    auto second = qm::test::NodeProcess::start(script, *pki);
    if (!first || !second) {
        state.SkipWithError("the test nodes did not start");
        return;
    }
    auto service = std::make_shared<UploadsBesideService>(
        std::vector<std::uint16_t>{first->port, second->port}, pki->file("ca.pem"));
    const std::uint16_t feed_port = free_port();
    LoopbackSocket osc_out;
    const LoopbackSocket feed;
    FeedToOutputPath path(feed_port, {}, std::make_shared<UploadsBesideFeature>(service));
    if (!start_osc_output(state, path, feed, feed_port, osc_out)) {
        return;
    }
    for (int i = 0; i < 500 && service->connected < 2; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    if (service->connected < 2) {
        state.SkipWithError("no QUIC connections to the test nodes");
        return;
    }
    // Uploads under way: past the first header's early window.
    std::this_thread::sleep_for(700ms);
    time_control_to_osc(state, feed, feed_port, osc_out, std::chrono::microseconds(0));
    state.counters["waveform_buffers"] = static_cast<double>(service->buffers());
    state.counters["buffer_holders"] = static_cast<double>(service->holders());
}
BENCHMARK(BM_ControlDatagramToOscBesideUploads)->UseManualTime()->Iterations(2000);
#endif

// Background feed traffic from the same gateway at `per_second` datagrams a second, paced evenly:
// time packets of its decks 2 to 4 (playing, not live) and mixer control packets, in turn, as a
// gateway with four decks playing sends them (about 90 a second; more is a heavier load).
class BackgroundFeed
{
  public:
    BackgroundFeed(std::uint16_t feed_port, double per_second) : feed_port_(feed_port)
    {
        if (per_second <= 0.0) {
            return;
        }
        const auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(1.0 / per_second));
        thread_ = std::thread([this, interval] {
            auto due = std::chrono::steady_clock::now();
            for (std::uint64_t i = 0; !stop_.load(); ++i) {
                const std::uint64_t kind = i % 4;
                const double position = 10.0 + static_cast<double>(i) * 0.01;
                socket_.send_to(feed_port_, kind == 3 ? control_datagram(static_cast<double>(i % 100) * 0.01)
                                                      : time_datagram(position, kind + 2));
                due += interval;
                std::this_thread::sleep_until(due);
            }
        });
    }
    BackgroundFeed(const BackgroundFeed&) = delete;
    BackgroundFeed& operator=(const BackgroundFeed&) = delete;
    ~BackgroundFeed()
    {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    std::uint16_t feed_port_;
    LoopbackSocket socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A time datagram of the live deck, one frame on, to the ArtTimeCode packet it gives. The first
// argument is the pause after each datagram in microseconds, the second the background feed
// traffic in datagrams a second (BackgroundFeed). Needs the Art-Net port on 127.0.0.1 to be free.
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
    const auto artnet_output = qm::artnet::make_output_poster(path.commands());
    (void)artnet_output->post(qm::artnet::SetArtnetBindAddress{"127.0.0.1"});
    (void)artnet_output->post(qm::artnet::SetArtnetEnabled{true});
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
    const BackgroundFeed background(feed_port, static_cast<double>(state.range(1)));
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
    qm::web::report_percentiles(state, std::move(micros));
}
BENCHMARK(BM_TimeDatagramToArtTimeCode)
    ->ArgNames({"pause_us", "background_per_s"})
    ->Args({0, 0})
    ->Args({20000, 0})
    ->Args({20000, 100})
    ->Args({20000, 1000})
    ->UseManualTime()
    ->Iterations(300);

// ---- The program's feed path beside a bare relay on the same load ----

constexpr int kAskedReceiveBuffer = 8 << 20; // what the feed socket asks for, given to the relay too

// The CPU time a thread of this process has used so far (Linux's per-thread CPU clock of a tid).
std::chrono::nanoseconds thread_cpu_time(pid_t tid)
{
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6U);
    timespec used{};
    if (::clock_gettime(clock, &used) != 0) {
        return std::chrono::nanoseconds(0);
    }
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// The id of this process's thread named `name`; 0 when there is none.
pid_t thread_named(const std::string& name)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            return static_cast<pid_t>(std::stoi(task.path().filename().string()));
        }
    }
    return 0;
}

// A do-nothing relay with the program's two thread hand-offs built from raw primitives: a network
// thread reads the feed socket and hands each datagram (a heap copy, under a mutex, with a
// condition-variable wake) to a processing thread, which hands its batch back through a mutex and
// an eventfd; the network thread then sends each datagram on unchanged to the sink.
class BareRelay
{
  public:
    explicit BareRelay(std::uint16_t sink_port)
        : sink_port_(sink_port), socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
          wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        (void)::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &kAskedReceiveBuffer, sizeof kAskedReceiveBuffer);
        sockaddr_in address = loopback_address(0);
        (void)::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        processing_ = std::thread([this] { run_processing(); });
        network_ = std::thread([this] { run_network(); });
    }
    BareRelay(const BareRelay&) = delete;
    BareRelay& operator=(const BareRelay&) = delete;
    ~BareRelay()
    {
        stop_.store(true);
        {
            std::lock_guard lock(to_processing_mutex_);
        }
        to_processing_ready_.notify_one();
        const std::uint64_t one = 1;
        (void)::write(wake_, &one, sizeof one);
        network_.join();
        processing_.join();
        ::close(socket_);
        ::close(wake_);
    }

    std::uint16_t port() const { return port_; }
    pid_t network_tid() const { return network_tid_.load(); }
    pid_t processing_tid() const { return processing_tid_.load(); }

  private:
    void run_network()
    {
        pthread_setname_np(pthread_self(), "relay-network");
        network_tid_.store(static_cast<pid_t>(::gettid()));
        const int out = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in sink = loopback_address(sink_port_);
        std::vector<std::uint8_t> buffer(65536);
        pollfd ready[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
        while (!stop_.load()) {
            if (::poll(ready, 2, 100) <= 0) {
                continue;
            }
            if ((ready[0].revents & POLLIN) != 0) {
                for (;;) {
                    const ssize_t n = ::recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT);
                    if (n < 0) {
                        break;
                    }
                    {
                        std::lock_guard lock(to_processing_mutex_);
                        to_processing_.emplace_back(buffer.begin(), buffer.begin() + n);
                    }
                    to_processing_ready_.notify_one();
                }
            }
            if ((ready[1].revents & POLLIN) != 0) {
                std::uint64_t count = 0;
                (void)::read(wake_, &count, sizeof count);
                std::deque<Bytes> batch;
                {
                    std::lock_guard lock(to_network_mutex_);
                    batch.swap(to_network_);
                }
                for (const Bytes& datagram : batch) {
                    (void)::sendto(out, datagram.data(), datagram.size(), 0,
                                   reinterpret_cast<const sockaddr*>(&sink), sizeof sink);
                }
            }
        }
        ::close(out);
    }

    void run_processing()
    {
        pthread_setname_np(pthread_self(), "relay-process");
        processing_tid_.store(static_cast<pid_t>(::gettid()));
        for (;;) {
            std::deque<Bytes> batch;
            {
                std::unique_lock lock(to_processing_mutex_);
                to_processing_ready_.wait(lock, [this] { return stop_.load() || !to_processing_.empty(); });
                if (stop_.load()) {
                    return;
                }
                batch.swap(to_processing_);
            }
            {
                std::lock_guard lock(to_network_mutex_);
                for (Bytes& datagram : batch) {
                    to_network_.push_back(std::move(datagram));
                }
            }
            const std::uint64_t one = 1;
            (void)::write(wake_, &one, sizeof one);
        }
    }

    std::uint16_t sink_port_;
    std::uint16_t port_ = 0;
    int socket_;
    int wake_;
    std::atomic<bool> stop_{false};
    std::atomic<pid_t> network_tid_{0};
    std::atomic<pid_t> processing_tid_{0};
    std::mutex to_processing_mutex_;
    std::condition_variable to_processing_ready_;
    std::deque<Bytes> to_processing_;
    std::mutex to_network_mutex_;
    std::deque<Bytes> to_network_;
    std::thread processing_;
    std::thread network_;
};

// The sequence number a run carries in the crossfader (a whole number, exact as an OSC float).
std::optional<std::uint32_t> sequence_of_osc(const Bytes& payload)
{
    const auto packet = qm::osc::decode_osc_packet(payload);
    const auto* message = packet ? std::get_if<qm::OscMessage>(&packet->content) : nullptr;
    if (message == nullptr || message->address != "/quillmarsh/control" || message->arguments.size() != 7) {
        return std::nullopt;
    }
    const auto* crossfader = std::get_if<float>(&message->arguments[4]);
    return crossfader != nullptr ? std::optional(static_cast<std::uint32_t>(*crossfader)) : std::nullopt;
}

std::optional<std::uint32_t> sequence_of_relayed(const Bytes& payload)
{
    if (payload.empty()) {
        return std::nullopt;
    }
    const auto packet = qm::feed::decode_brv_control_packet(std::span(payload).subspan(1));
    return packet ? std::optional(static_cast<std::uint32_t>(packet->crossfader)) : std::nullopt;
}

// Send and arrival times of one path's datagrams, by sequence number.
struct PathRecord
{
    explicit PathRecord(std::size_t count) : sent(count), arrived(count) {}
    std::vector<std::chrono::nanoseconds> sent;
    std::vector<std::chrono::nanoseconds> arrived; // zero: lost

    void report(benchmark::State& state, const std::string& prefix, std::size_t first) const
    {
        std::vector<double> micros;
        for (std::size_t i = first; i < sent.size(); ++i) {
            if (arrived[i].count() != 0) {
                micros.push_back(std::chrono::duration<double, std::micro>(arrived[i] - sent[i]).count());
            }
        }
        const std::size_t count = sent.size() - first;
        state.counters[prefix + "loss_pct"] = 100.0 * static_cast<double>(count - micros.size()) / count;
        if (micros.empty()) {
            return;
        }
        std::sort(micros.begin(), micros.end());
        const auto at = [&](double q) {
            return micros[std::min(micros.size() - 1, std::size_t(q * micros.size()))];
        };
        state.counters[prefix + "p50_us"] = at(0.50);
        state.counters[prefix + "p99_us"] = at(0.99);
    }
};

// The program's feed path (listener, processing thread, OSC output) and the bare relay take the
// same mixer control datagrams at the same moments, at the argument's rate for two seconds. Each
// datagram's sequence number rides in its crossfader; latency runs from just before the send to
// the kernel's receive stamp of the output. Also reported: the CPU time each network thread spent
// per datagram over the run.
void BM_FeedPathBesideBareRelay(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    constexpr auto kLoad = 2s;
    const auto count = static_cast<std::size_t>(rate * std::chrono::duration<double>(kLoad).count());
    const std::size_t warm_up = std::max<std::size_t>(1, count / 50); // not counted: first wakes

    const std::uint16_t feed_port = free_port();
    LoopbackSocket program_out;
    LoopbackSocket relay_out;
    // A late wake of the bench's own receiver must not count as a loss of either path.
    program_out.ask_receive_buffer(kAskedReceiveBuffer);
    relay_out.ask_receive_buffer(kAskedReceiveBuffer);
    const LoopbackSocket feed;
    FeedToOutputPath path(feed_port);
    if (!start_osc_output(state, path, feed, feed_port, program_out)) {
        return;
    }
    BareRelay relay(relay_out.port());
    if (!wait_until_flowing(feed, relay.port(), relay_out, [](int) { return control_datagram(0.0); })) {
        state.SkipWithError("the relay does not answer");
        return;
    }
    // The network and processing threads of each path, by the counters' names.
    const std::pair<const char*, pid_t> threads[] = {{"net_cpu_us_per_dgram", thread_named("qm-network")},
                                                     {"proc_cpu_us_per_dgram", thread_named("qm-brv")},
                                                     {"relay_net_cpu_us_per_dgram", relay.network_tid()},
                                                     {"relay_proc_cpu_us_per_dgram", relay.processing_tid()}};

    std::vector<Bytes> datagrams;
    datagrams.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        datagrams.push_back(control_datagram(static_cast<double>(i + 1)));
    }
    PathRecord program(count + 1);
    PathRecord relayed(count + 1);
    std::atomic<bool> sending{true};
    std::thread receiver([&] {
        const auto record = [](const LoopbackSocket& sink, PathRecord& into, auto sequence_of) {
            while (const auto got = sink.receive(0ms)) {
                const auto seq = sequence_of(got->payload);
                if (seq && *seq < into.arrived.size()) {
                    into.arrived[*seq] = got->at;
                }
            }
        };
        auto quiet_since = std::chrono::steady_clock::now();
        while (sending.load() || std::chrono::steady_clock::now() - quiet_since < 300ms) {
            pollfd ready[2] = {{program_out.fd(), POLLIN, 0}, {relay_out.fd(), POLLIN, 0}};
            if (::poll(ready, 2, 20) > 0) {
                record(program_out, program, sequence_of_osc);
                record(relay_out, relayed, sequence_of_relayed);
                quiet_since = std::chrono::steady_clock::now();
            }
        }
    });

    for (auto _ : state) {
        std::vector<std::chrono::nanoseconds> cpu_before;
        for (const auto& [name, tid] : threads) {
            cpu_before.push_back(thread_cpu_time(tid));
        }
        const auto interval =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(1.0 / rate));
        auto due = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            while (std::chrono::steady_clock::now() < due) {
            }
            program.sent[i + 1] = realtime_now();
            feed.send_to(feed_port, datagrams[i]);
            relayed.sent[i + 1] = realtime_now();
            feed.send_to(relay.port(), datagrams[i]);
            due += interval;
        }
        std::this_thread::sleep_for(300ms);
        for (std::size_t t = 0; t < std::size(threads); ++t) {
            const auto used = thread_cpu_time(threads[t].second) - cpu_before[t];
            state.counters[threads[t].first] =
                std::chrono::duration<double, std::micro>(used).count() / static_cast<double>(count);
        }
        state.SetIterationTime(std::chrono::duration<double>(kLoad).count());
    }
    sending.store(false);
    receiver.join();
    program.report(state, "prog_", 1 + warm_up);
    relayed.report(state, "relay_", 1 + warm_up);
}
BENCHMARK(BM_FeedPathBesideBareRelay)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(25000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
