// The network manager's state, its command loop and the start and stop protocols of its tasks.
#include "net/manager/network_manager.hpp"
#include "io/udp_socket.hpp"

#include "io/stop.hpp"
#include "net/manager/feed_senders.hpp"
#include "logging/net_log.hpp"
#include "net/manager/task_handle.hpp"

#include <variant>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>

// GCC 12 reports Asio's coroutine frames (allocated and freed by the frame's own operators) as
// mismatched once it inlines them: a false positive of that compiler.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace asio = boost::asio;
using asio::ip::udp;

namespace qm::net {

using log::net_log;
using log::utls_log;

namespace {

using WaveformTransfers = std::set<std::pair<std::string, std::string>>; // (requester, track key)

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
          routes_(std::variant_size_v<NetCommand>), waveform_transfers_(std::make_shared<WaveformTransfers>())
    {
        if (!in_.clock) {
            in_.clock = &steady_clock_;
        }
        const NetServiceContext context{executor_, send_socket_, in_.brv_events, in_.mediator, &in_.services};
        for (const auto& service : in_.services.services()) {
            for (std::size_t index : service->handled()) {
                routes_.at(index).push_back(service.get());
            }
            service->attach(context);
        }
    }

    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

    // However the manager ends (its frame may be destroyed with the runtime), the services let go.
    ~NetworkManager()
    {
        for (const auto& service : in_.services.services()) {
            service->release();
        }
    }

    asio::awaitable<void> run()
    {
        while (!ending_) {
            auto command = co_await in_.commands.receive();
            if (!command) {
                break;
            }
            try {
                co_await dispatch(std::move(*command));
            } catch (const std::exception& e) {
                net_log().error("Failed to handle network command: {}", e.what());
            }
        }
    }

  private:
    asio::awaitable<void> dispatch(NetCommand command)
    {
        if (auto* own = std::get_if<net_command::Shutdown>(&command)) {
            co_await on(*own);
        } else if (auto* c = std::get_if<net_command::SendUdp>(&command)) {
            co_await on(std::move(*c));
        } else if (auto* c = std::get_if<net_command::SendLeaderPacket>(&command)) {
            co_await on(std::move(*c));
        } else if (auto* c = std::get_if<net_command::SendCachedWaveform>(&command)) {
            co_await on(std::move(*c));
        } else if (auto* to = std::get_if<net_command::ToService>(&command)) {
            if (auto service = in_.services.find(to->service)) {
                co_await service->handle(std::move(command));
            } else {
                net_log().debug("No network service {} for its command; dropped", to->service);
            }
        } else {
            const auto& services = routes_[command.index()];
            // Copies for all but the last: a feed command goes to every service that takes it. A named
            // local, not a temporary inside the co_await: GCC 12 destroys such a temporary twice.
            for (std::size_t i = 0; i < services.size(); ++i) {
                NetCommand own = i + 1 == services.size() ? std::move(command) : command;
                co_await services[i]->handle(std::move(own));
            }
        }
    }

    asio::awaitable<void> on(net_command::Shutdown)
    {
        for (const auto& service : in_.services.services()) {
            co_await service->shutdown();
        }
        ending_ = true;
    }

    // --- the feed-group senders ---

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

    NetworkManagerInputs in_;
    asio::any_io_executor executor_;
    io::SteadyClock steady_clock_;
    io::SharedUdpSocket send_socket_;
    std::vector<std::vector<NetService*>> routes_; // by the alternative's index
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
    NetworkManager manager(std::move(inputs), executor, std::move(socket));
    co_await manager.run();
}

} // namespace qm::net
