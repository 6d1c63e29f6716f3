// The network manager's state, its command loop and the start and stop protocols of its tasks.
#include "net/manager/network_manager.hpp"
#include "io/udp_socket.hpp"

#include "io/stop.hpp"
#include "net/manager/feed_senders.hpp"
#include "logging/net_log.hpp"
#include "net/manager/task_handle.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>

namespace asio = boost::asio;
using asio::ip::udp;

namespace qm::net {

using log::net_log;
using log::utls_log;

namespace {

using WaveformTransfers = std::set<std::pair<std::string, std::string>>; // (requester, track key)

// Keeps the factory alive for as long as a task it made runs, which may be past the manager's end.
template <typename T>
asio::awaitable<T> owned_by(std::shared_ptr<NetServiceFactory> owner, asio::awaitable<T> task)
{
    (void)owner;
    co_return co_await std::move(task);
}

Result<feed::Bytes> read_whole_file(const std::filesystem::path& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        return make_error(std::error_code(errno, std::system_category()).message());
    }
    feed::Bytes bytes;
    std::uint8_t block[65536];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, file);
        bytes.insert(bytes.end(), block, block + n);
        if (n < sizeof block) {
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) {
        return make_error(std::error_code(error, std::system_category()).message());
    }
    return bytes;
}

// Wrapped in an optional: a spawned coroutine's result must be default-constructible.
asio::awaitable<std::optional<Result<feed::Bytes>>> read_whole_file_task(std::filesystem::path path)
{
    co_return read_whole_file(path);
}

asio::awaitable<Result<feed::Bytes>> read_file_off_thread(asio::any_io_executor worker,
                                                          std::filesystem::path path)
{
    if (!worker) {
        co_return read_whole_file(path);
    }
    // A plain coroutine, not a capturing lambda: GCC 12 destroyed the lambda's captured path twice
    // (once more when this frame ended), corrupting the heap after every served waveform.
    auto read = co_await asio::co_spawn(worker, read_whole_file_task(std::move(path)), asio::use_awaitable);
    co_return std::move(*read);
}

// Reads the cache file, then sends it; the (requester, key) entry is held until the transfer ends.
asio::awaitable<void> serve_cached_waveform(std::shared_ptr<WaveformTransfers> in_flight,
                                            std::pair<std::string, std::string> entry,
                                            std::filesystem::path path, std::uint16_t port,
                                            io::SharedUdpSocket socket, asio::any_io_executor worker,
                                            io::Clock& clock)
{
    struct Release
    {
        std::shared_ptr<WaveformTransfers> set;
        std::pair<std::string, std::string> entry;
        ~Release() { set->erase(entry); }
    } release{in_flight, entry};
    const auto& [requester, key] = entry;
    auto file = co_await read_file_off_thread(std::move(worker), std::move(path));
    if (!file) {
        utls_log().debug("No cached waveform for hash {}: {}", key, file.error());
        net_log().error("No waveform data for hash {}", key);
        co_return;
    }
    co_await send_waveform_task(key, std::move(*file), requester, port, std::move(socket), clock);
}

class NetworkManager
{
  public:
    NetworkManager(NetworkManagerInputs inputs, asio::any_io_executor executor, io::SharedUdpSocket socket)
        : in_(std::move(inputs)), executor_(std::move(executor)), send_socket_(std::move(socket)),
          web_viewer_mode_(std::make_shared<std::atomic<std::uint8_t>>(0)),
          skerrowlane_mode_(std::make_shared<std::atomic<std::uint8_t>>(0)),
          skerrowlane_role_(std::make_shared<std::atomic<std::uint8_t>>(0)), fader_levels_(std::nullopt),
          deck_titles_(DeckTitleList{}), waveform_transfers_(std::make_shared<WaveformTransfers>())
    {
        if (!in_.clock) {
            in_.clock = &steady_clock_;
        }
        auto [tcnet_sender, tcnet_receiver] = make_queue<Unit>(executor_);
        tcnet_stop_sender_.emplace(std::move(tcnet_sender));
        tcnet_stop_ = std::make_shared<QueueReceiver<Unit>>(std::move(tcnet_receiver));
        auto [web_sender, web_receiver] = make_queue<Unit>(executor_);
        web_shutdown_sender_.emplace(std::move(web_sender));
        web_shutdown_ = std::make_shared<QueueReceiver<Unit>>(std::move(web_receiver));
        auto [sharing_sender, sharing_receiver] = make_queue<Unit>(executor_);
        sharing_shutdown_sender_.emplace(std::move(sharing_sender));
        sharing_shutdown_ = std::make_shared<QueueReceiver<Unit>>(std::move(sharing_receiver));

        auto [sacn_sender, sacn_receiver] = make_queue<SacnCommand>(executor_);
        sacn_commands_.emplace(std::move(sacn_sender));
        spawn_detached(executor_, owned_by(in_.services, in_.services->sacn_sender(std::move(sacn_receiver))),
                       "sACN sender");
        outputs_ = in_.services->outputs(OutputContext{executor_, send_socket_, *sacn_commands_, in_.flags.osc_listener_running});
    }

    asio::awaitable<void> run()
    {
        while (!ending_) {
            auto command = co_await in_.commands.receive();
            if (!command) {
                break;
            }
            try {
                co_await std::visit([this](auto& c) { return on(std::move(c)); }, *command);
            } catch (const std::exception& e) {
                net_log().error("Failed to handle network command: {}", e.what());
            }
        }
    }

  private:
    struct ListenerSlot
    {
        std::optional<TaskHandle> task;
        std::optional<io::StopSource> stop;
    };

    // --- listeners ---

    template <typename MakeTask>
    void start_listener(ListenerSlot& slot, const SharedFlag& flag, MakeTask make_task, const char* what)
    {
        auto [source, token] = io::make_stop_channel(executor_);
        flag->store(true);
        TaskHandle task = spawn_task(executor_, owned_by(in_.services, make_task(std::move(token))), what);
        // The old task's stop channel closes here, so it ends by itself; it is not awaited.
        slot.task.emplace(std::move(task));
        slot.stop.emplace(std::move(source));
    }

    asio::awaitable<void> stop_listener(ListenerSlot& slot, const SharedFlag* flag, bool log_stop)
    {
        auto task = std::exchange(slot.task, std::nullopt);
        auto stop = std::exchange(slot.stop, std::nullopt);
        if (task) {
            if (log_stop) {
                net_log().info("Stopping BRV Listener");
            }
            if (stop) {
                stop->request_stop();
            }
            co_await task->wait();
        }
        stop.reset();
        if (flag != nullptr) {
            (*flag)->store(false);
        }
    }

    ControlListenerArgs control_args(const SharedFlag& flag, io::StopToken token)
    {
        return ControlListenerArgs{in_.mediator, flag, std::move(token)};
    }

    asio::awaitable<void> on(net_command::StartBrvListener c)
    {
        const std::string info = fmt::format("Started BRV Listener on {}:{} (multicast {})", c.address,
                                             c.port, multicast_mode_text(c.mode));
        start_listener(
            brv_slot_, in_.flags.brv_listener_running,
            [&](io::StopToken token) {
                return in_.services->brv_listener(std::move(c), in_.brv_events, std::move(token));
            },
            "BRV Listener");
        net_log().info("{}", info);
        co_return;
    }

    asio::awaitable<void> on(net_command::StartOscListener c)
    {
        const std::string info = fmt::format("Starting OSC Listener ({}:{} requested)", c.address, c.port);
        const auto& flag = in_.flags.osc_listener_running;
        start_listener(
            osc_slot_, flag,
            [&](io::StopToken token) {
                return in_.services->osc_listener(std::move(c), control_args(flag, std::move(token)));
            },
            "OSC Listener");
        net_log().info("{}", info);
        co_return;
    }

    asio::awaitable<void> on(net_command::StartArtnetListener c)
    {
        const std::string info =
            fmt::format("Starting Artnet Listener ({} requested, subnet {}, universe {}, channel {})",
                        c.address, c.subnet, c.universe, c.channel);
        const auto& flag = in_.flags.artnet_listener_running;
        start_listener(
            artnet_slot_, flag,
            [&](io::StopToken token) {
                return in_.services->artnet_listener(std::move(c), control_args(flag, std::move(token)));
            },
            "Artnet Listener");
        net_log().info("{}", info);
        co_return;
    }

    asio::awaitable<void> on(net_command::StartSacnListener c)
    {
        const std::string info = fmt::format("Starting sACN Listener ({} requested, universe {}, channel {})",
                                             c.address, c.universe, c.channel);
        const auto& flag = in_.flags.sacn_listener_running;
        start_listener(
            sacn_slot_, flag,
            [&](io::StopToken token) {
                return in_.services->sacn_listener(std::move(c), control_args(flag, std::move(token)));
            },
            "sACN Listener");
        net_log().info("{}", info);
        co_return;
    }

    asio::awaitable<void> on(net_command::StopBrvListener)
    {
        co_await stop_listener(brv_slot_, &in_.flags.brv_listener_running, true);
    }
    asio::awaitable<void> on(net_command::StopOscListener)
    {
        co_await stop_listener(osc_slot_, &in_.flags.osc_listener_running, false);
    }
    asio::awaitable<void> on(net_command::StopArtnetListener)
    {
        co_await stop_listener(artnet_slot_, &in_.flags.artnet_listener_running, false);
    }
    asio::awaitable<void> on(net_command::StopSacnListener)
    {
        co_await stop_listener(sacn_slot_, &in_.flags.sacn_listener_running, false);
    }

    asio::awaitable<void> on(net_command::Shutdown)
    {
        const std::array<ListenerSlot*, 4> slots{&brv_slot_, &osc_slot_, &artnet_slot_, &sacn_slot_};
        for (ListenerSlot* slot : slots) {
            co_await stop_listener(*slot, nullptr, false);
        }
        ending_ = true;
    }

    // --- one-shot sends ---

    asio::awaitable<void> on(net_command::SendUdp c)
    {
        spawn_detached(
            executor_,
            send_udp_task(std::move(c.payload), std::move(c.host), std::move(c.group), c.port, send_socket_),
            "UDP send");
        co_return;
    }

    asio::awaitable<void> on(net_command::SendLeaderPacket c)
    {
        spawn_detached(executor_,
                       send_leader_packet_task(c.live_deck, c.position, std::move(c.project), send_socket_),
                       "leader packet send");
        co_return;
    }

    asio::awaitable<void> on(net_command::SendCachedWaveform c)
    {
        // The key becomes a file name: anything but an MD5 in lower-case hex could leave the cache.
        if (!is_track_key(c.hash)) {
            net_log().error("No waveform data for hash {:?}: not a track key", c.hash); // quoted: untrusted text
            co_return;
        }
        if (!in_.config_dir) {
            net_log().error("No waveform data for hash {}", c.hash);
            co_return;
        }
        std::pair<std::string, std::string> entry{c.address, c.hash};
        if (waveform_transfers_->contains(entry)) {
            net_log().debug("Waveform for hash {} is already being sent to {}; request dropped", c.hash,
                            c.address);
            co_return;
        }
        waveform_transfers_->insert(entry);
        auto path = *in_.config_dir / "cache" / (c.hash + ".rwf");
        spawn_detached(executor_,
                       serve_cached_waveform(waveform_transfers_, std::move(entry), std::move(path), c.port,
                                             send_socket_, in_.worker, *in_.clock),
                       "waveform send");
    }

    // --- show-control outputs ---

    asio::awaitable<void> on(net_command::SendOsc c)
    {
        outputs_->send_osc(std::move(c));
        co_return;
    }
    asio::awaitable<void> on(net_command::SendOscTo c)
    {
        outputs_->send_osc_to(std::move(c));
        co_return;
    }
    asio::awaitable<void> on(net_command::SendArtTimecode c) { co_await outputs_->send_art_timecode(c); }
    asio::awaitable<void> on(net_command::SendArtDmx c)
    {
        outputs_->send_art_dmx(c);
        co_return;
    }
    asio::awaitable<void> on(net_command::SetOscTarget c)
    {
        outputs_->set_osc_target(std::move(c));
        co_return;
    }
    asio::awaitable<void> on(net_command::SetArtnetBindAddress c)
    {
        outputs_->set_artnet_bind_address(std::move(c));
        co_return;
    }
    asio::awaitable<void> on(net_command::SetArtnetEnabled c)
    {
        outputs_->set_artnet_enabled(c);
        co_return;
    }
    asio::awaitable<void> on(net_command::SetMa3Command c)
    {
        outputs_->set_ma3_command(std::move(c));
        co_return;
    }
    asio::awaitable<void> on(net_command::Ma3Bpm c)
    {
        outputs_->ma3_bpm(c);
        co_return;
    }
    asio::awaitable<void> on(net_command::SetMa3Target c)
    {
        outputs_->set_ma3_target(std::move(c));
        co_return;
    }
    asio::awaitable<void> on(net_command::SetMa3Address c)
    {
        outputs_->set_ma3_address(std::move(c));
        co_return;
    }
    asio::awaitable<void> on(net_command::SetMa3Enabled c)
    {
        outputs_->set_ma3_enabled(c);
        co_return;
    }

    asio::awaitable<void> on(net_command::Sacn c)
    {
        (void)sacn_commands_->try_send(std::move(c.command)); // dropped when the sACN sender has gone
        co_return;
    }

    // --- web server and sharing client ---

    asio::awaitable<void> on(net_command::StartWebServer c)
    {
        auto [feed_sender, feed_receiver] = make_queue<FeedMessage>(executor_);
        in_.flags.web_server_running->store(true);
        web_feed_.emplace(std::move(feed_sender)); // the previous server's feed disconnects
        WebServerArgs args{c.port, web_viewer_mode_, std::move(feed_receiver), web_shutdown_, in_.brv_events};
        web_task_.emplace(spawn_task(
            executor_, owned_by(in_.services, in_.services->web_server(std::move(args))), "web server"));
        co_return;
    }

    asio::awaitable<void> on(net_command::StopWebServer)
    {
        (void)web_shutdown_sender_->try_send(Unit{});
        if (auto task = std::exchange(web_task_, std::nullopt)) {
            co_await task->wait();
        }
        drain(*web_shutdown_);
        in_.flags.web_server_running->store(false);
        web_feed_.reset();
    }

    asio::awaitable<void> on(net_command::StartSkerrowlane c)
    {
        net_log().info("StartSkerrowlane received (regenerate={}, prior_handler={}, prior_channel={})",
                       c.regenerate, sharing_task_.has_value(), sharing_feed_.has_value());
        std::string code = in_.services->load_or_create_room_code(c.regenerate);
        auto [feed_sender, feed_receiver] = make_queue<FeedMessage>(executor_, kSharingFeedCapacity);
        sharing_feed_.emplace(std::move(feed_sender));
        if (in_.room_code) {
            in_.room_code->set(code);
        }
        in_.flags.skerrowlane_running->store(true);
        SharingClientArgs args{std::move(code),        skerrowlane_mode_,     skerrowlane_role_,
                               fader_levels_.reader(), deck_titles_.reader(), std::move(feed_receiver),
                               sharing_shutdown_};
        sharing_task_.emplace(
            spawn_task(executor_, owned_by(in_.services, in_.services->sharing_client(std::move(args))),
                       "sharing client"));
        co_return;
    }

    asio::awaitable<void> on(net_command::StopSkerrowlane)
    {
        net_log().info("StopSkerrowlane received (handler={}, channel={})", sharing_task_.has_value(),
                       sharing_feed_.has_value());
        (void)sharing_shutdown_sender_->try_send(Unit{});
        if (auto task = std::exchange(sharing_task_, std::nullopt)) {
            co_await task->wait();
        }
        // A shutdown left over from a stop while nothing ran would end the next client at once.
        drain(*sharing_shutdown_);
        in_.flags.skerrowlane_running->store(false);
        sharing_feed_.reset();
    }

    // --- feeds ---

    void to_web(FeedMessage message)
    {
        if (web_feed_) {
            (void)web_feed_->try_send(std::move(message)); // unbounded: fails only when the server has gone
        }
    }

    void to_sharing(FeedMessage message)
    {
        if (sharing_feed_) {
            (void)sharing_feed_->try_send(std::move(message)); // full (256) or gone: dropped
        }
    }

    asio::awaitable<void> on(net_command::LiveTimecode c)
    {
        const feed_message::LiveTimecode message{c.hours, c.minutes, c.seconds, c.frames,
                                                 static_cast<float>(c.fps)};
        to_web(message);
        to_sharing(message);
        co_return;
    }

    asio::awaitable<void> on(net_command::FeedText c)
    {
        feed_message::Text message{std::move(c.text), c.number, c.flag};
        to_web(message);
        to_sharing(std::move(message));
        co_return;
    }

    asio::awaitable<void> on(net_command::WebChat c)
    {
        to_web(feed_message::ChatDatagram{std::move(c.datagram)});
        co_return;
    }

    asio::awaitable<void> on(net_command::DeckTimecode c)
    {
        const feed_message::DeckTimecode message{c.deck, c.hours,   c.minutes,   c.seconds,         c.frames,
                                                 c.fps,  c.elapsed, c.remaining, std::move(c.title)};
        if (web_viewer_mode_->load() == 1) {
            to_web(message);
        }
        if (skerrowlane_mode_->load() == 1) {
            to_sharing(message);
        }
        co_return;
    }

    asio::awaitable<void> on(net_command::SetWebViewerMode c)
    {
        if (web_viewer_mode_->exchange(c.mode) != c.mode) {
            to_web(feed_message::Mode{c.mode});
        }
        co_return;
    }

    asio::awaitable<void> on(net_command::SetSkerrowlaneMode c)
    {
        if (skerrowlane_mode_->exchange(c.mode) != c.mode) {
            to_sharing(feed_message::Mode{c.mode});
        }
        co_return;
    }

    asio::awaitable<void> on(net_command::SetSkerrowlaneRole c)
    {
        skerrowlane_role_->store(c.role);
        co_return;
    }

    asio::awaitable<void> on(net_command::FaderLevels c)
    {
        fader_levels_.publish(std::move(c.levels));
        co_return;
    }

    asio::awaitable<void> on(net_command::DeckTitles c)
    {
        deck_titles_.publish_if_changed(std::move(c.titles));
        co_return;
    }

    asio::awaitable<void> on(net_command::LiveTrackTexts c)
    {
        to_sharing(feed_message::LiveTrackTexts{std::move(c.first), std::move(c.second)});
        co_return;
    }

    // --- Link and TCNet ---

    asio::awaitable<void> on(net_command::StartLink)
    {
        if (link_) {
            co_return;
        }
        try {
            link_ = co_await in_.services->start_link();
        } catch (const std::exception& e) {
            net_log().error("Ableton Link failed to start (port likely in use): {}", e.what());
            link_.reset();
        }
    }

    asio::awaitable<void> on(net_command::StopLink)
    {
        if (link_) {
            co_await link_->disable();
            link_.reset();
        }
    }

    asio::awaitable<void> on(net_command::LinkTempo c)
    {
        if (link_) {
            link_->set_tempo(c.beat, c.bpm);
        }
        co_return;
    }

    asio::awaitable<void> on(net_command::StartTcnet c)
    {
        if (tcnet_task_) {
            (void)tcnet_stop_sender_->try_send(Unit{});
            co_await std::exchange(tcnet_task_, std::nullopt)->wait();
        }
        drain(*tcnet_stop_); // stale stops of earlier stop commands
        in_.flags.tcnet_running->store(true);
        const std::string info = fmt::format("Started TCNet master on {}", c.bind_address);
        tcnet_task_.emplace(spawn_task(
            executor_,
            owned_by(in_.services, in_.services->tcnet_master(std::move(c.bind_address), tcnet_stop_)),
            "TCNet master"));
        net_log().info("{}", info);
    }

    asio::awaitable<void> on(net_command::StopTcnet)
    {
        (void)tcnet_stop_sender_->try_send(Unit{});
        if (auto task = std::exchange(tcnet_task_, std::nullopt)) {
            net_log().info("Stopping TCNet");
            co_await task->wait();
        }
        in_.flags.tcnet_running->store(false);
    }

    // --- feedback and remote support ---

    asio::awaitable<void> on(net_command::SubmitFeedback c)
    {
        FeedbackRecord record{{"name", c.email},
                              {"email", c.email},
                              {"subject", "Quillmarsh Feedback Submission"},
                              {"message", std::move(c.message)}};
        spawn_detached(executor_, owned_by(in_.services, in_.services->submit_feedback(std::move(record))),
                       "feedback submission");
        co_return;
    }

    asio::awaitable<void> on(net_command::ResendSavedFeedback)
    {
        spawn_detached(executor_, owned_by(in_.services, in_.services->resend_saved_feedback()),
                       "feedback resend");
        co_return;
    }

    asio::awaitable<void> on(net_command::DownloadSupportClient)
    {
        spawn_detached(executor_, owned_by(in_.services, in_.services->download_support_client()),
                       "support client download");
        co_return;
    }

    NetworkManagerInputs in_;
    asio::any_io_executor executor_;
    io::SteadyClock steady_clock_;
    io::SharedUdpSocket send_socket_;
    std::optional<QueueSender<SacnCommand>> sacn_commands_;
    std::unique_ptr<ShowControlOutputs> outputs_;

    ModeCell web_viewer_mode_;
    ModeCell skerrowlane_mode_;
    ModeCell skerrowlane_role_;
    LatestValue<std::optional<std::vector<std::uint8_t>>> fader_levels_;
    LatestValue<DeckTitleList> deck_titles_;

    ListenerSlot brv_slot_;
    ListenerSlot osc_slot_;
    ListenerSlot artnet_slot_;
    ListenerSlot sacn_slot_;

    std::optional<QueueSender<Unit>> tcnet_stop_sender_;
    std::shared_ptr<QueueReceiver<Unit>> tcnet_stop_;
    std::optional<TaskHandle> tcnet_task_;
    std::optional<QueueSender<Unit>> web_shutdown_sender_;
    std::shared_ptr<QueueReceiver<Unit>> web_shutdown_;
    std::optional<TaskHandle> web_task_;
    std::optional<QueueSender<FeedMessage>> web_feed_;
    std::optional<QueueSender<Unit>> sharing_shutdown_sender_;
    std::shared_ptr<QueueReceiver<Unit>> sharing_shutdown_;
    std::optional<TaskHandle> sharing_task_;
    std::optional<QueueSender<FeedMessage>> sharing_feed_;
    std::unique_ptr<LinkSession> link_;

    std::shared_ptr<WaveformTransfers> waveform_transfers_;
    bool ending_ = false;
};

} // namespace

std::pair<std::shared_ptr<NetCommandPoster>, QueueReceiver<NetCommand>>
make_net_command_queue(const asio::any_io_executor& executor)
{
    auto [sender, receiver] = make_queue<NetCommand>(executor);
    return {std::make_shared<NetCommandPoster>(std::move(sender)), std::move(receiver)};
}

asio::awaitable<void> run_network_manager(NetworkManagerInputs inputs)
{
    auto executor = co_await asio::this_coro::executor;
    io::UdpSocketOptions options;
    options.bind = inputs.send_bind;
    options.broadcast = true;
    options.best_effort = {io::UdpSocketStep::broadcast};
    auto opened = io::open_udp_socket(executor, options);
    if (!opened) {
        net_log().error("Failed to bind UDP socket for sending, network features will be unavailable: {}",
                        opened.failure->message);
        co_return; // the command receiver goes with `inputs`: every later post fails
    }
    for (const io::UdpSocketFailure& failure : opened.best_effort_failures) {
        net_log().error("Failed to set broadcast on UDP socket, this could effect chat etc: {}", failure.message);
    }
    auto socket = std::make_shared<udp::socket>(std::move(*opened.socket));
    if (!inputs.services) {
        inputs.services = std::make_shared<DefaultNetServices>(DefaultNetServices::World{});
    }
    NetworkManager manager(std::move(inputs), executor, std::move(socket));
    co_await manager.run();
}

} // namespace qm::net
