// The feed-group senders' service and the cached waveforms it serves.
#include "net/brv/feed_group_service.hpp"

#include "feed/codec/rwf_layout.hpp"
#include "feed/intake/cache_file.hpp"
#include "logging/net_log.hpp"
#include "net/brv/feed_senders.hpp"
#include "net/manager/task_handle.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>

// GCC 12 reports Asio's coroutine frames (allocated and freed by the frame's own operators) as
// mismatched once it inlines them: a false positive of that compiler.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace asio = boost::asio;

namespace qm::brv {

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
    auto file = co_await read_file_off_thread(std::move(worker), path);
    if (!file) {
        utls_log().debug("No cached waveform for hash {}: {}", key, file.error());
        net_log().error("No waveform data for hash {}", key);
        co_return;
    }
    // A damaged file is never passed on to a peer; it goes, and the next load requests it again.
    if (auto layout = feed::check_rwf_layout(*file); !layout) {
        feed::discard_broken_cache_file(path, layout.error());
        net_log().error("No waveform data for hash {}", key);
        co_return;
    }
    co_await send_waveform_task(key, std::move(*file), requester, port, std::move(socket), clock);
}

class FeedGroupService final : public net::TypedNetService<FeedGroupCommand>
{
  public:
    explicit FeedGroupService(net::NetWorld world)
        : world_(std::move(world)), waveform_transfers_(std::make_shared<WaveformTransfers>())
    {
        clock_ = world_.clock != nullptr ? world_.clock : &steady_clock_;
    }
    std::string_view name() const override { return kFeedGroupService; }
    void attach(const net::NetServiceContext& context) override
    {
        executor_ = context.executor;
        send_socket_ = context.send_socket;
    }
    asio::awaitable<void> on_command(FeedGroupCommand command) override
    {
        if (auto* udp = std::get_if<SendUdp>(&command)) {
            co_await on(std::move(*udp));
        } else if (auto* leader = std::get_if<SendLeaderPacket>(&command)) {
            co_await on(std::move(*leader));
        } else if (auto* waveform = std::get_if<SendCachedWaveform>(&command)) {
            co_await on(std::move(*waveform));
        }
    }
    void release() override { send_socket_.reset(); }

  private:
    asio::awaitable<void> on(SendUdp c)
    {
        net::spawn_detached(
            executor_,
            send_udp_task(std::move(c.payload), std::move(c.host), std::move(c.group), c.port, send_socket_),
            "UDP send");
        co_return;
    }

    asio::awaitable<void> on(SendLeaderPacket c)
    {
        net::spawn_detached(
            executor_, send_leader_packet_task(c.live_deck, c.position, std::move(c.project), send_socket_),
            "leader packet send");
        co_return;
    }

    asio::awaitable<void> on(SendCachedWaveform c)
    {
        // The key becomes a file name: anything but an MD5 in lower-case hex could leave the cache.
        if (!is_track_key(c.hash)) {
            // Quoted: untrusted text.
            net_log().error("No waveform data for hash {:?}: not a track key", c.hash);
            co_return;
        }
        if (!world_.config_dir) {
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
        auto path = *world_.config_dir / "cache" / (c.hash + ".rwf");
        net::spawn_detached(executor_,
                            serve_cached_waveform(waveform_transfers_, std::move(entry), std::move(path),
                                                  c.port, send_socket_, world_.worker, *clock_),
                            "waveform send");
    }

    net::NetWorld world_;
    io::SteadyClock steady_clock_;
    io::Clock* clock_ = nullptr;
    std::shared_ptr<WaveformTransfers> waveform_transfers_;
    asio::any_io_executor executor_;
    io::SharedUdpSocket send_socket_;
};

} // namespace

std::shared_ptr<net::NetService> make_feed_group_service(const net::NetWorld& world)
{
    return std::make_shared<FeedGroupService>(world);
}

} // namespace qm::brv
