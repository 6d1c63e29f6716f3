// The sharing client for benchmarks, as the program's sharing feature makes it, but with its room host
// resolved to a scripted test node on the loopback (its own port, not 443): the real service on the
// network thread, the real sender, paths and QUIC layer, and the feed listener that posts to it.
#pragma once

#include "io/clock.hpp"
#include "logging/environment.hpp"
#include "services/feature.hpp"
#include "sharing/path_clock.hpp"
#include "sharing/path_tasks.hpp"
#include "sharing/sharing_client.hpp"
#include "sharing/sharing_commands.hpp"
#include "sharing/sharing_domain.hpp"
#include "sharing/sharing_sender.hpp"
#include "sharing/sharing_service.hpp"
#include "web/web_commands.hpp"
#include "web/web_feed_events.hpp"

#include <boost/asio/ip/address_v4.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qm::bench {

inline const std::string kBenchRoomCode = "12345678";

// Every start runs the real sender with code 12345678; the room host resolves to 127.0.0.1:`node_port`.
class LoopbackSharingClient final : public sharing::SharingClient
{
  public:
    LoopbackSharingClient(std::uint16_t node_port, std::string ca_file)
        : node_port_(node_port), env_{{"SSL_CERT_FILE", std::move(ca_file)}}
    {
    }
    std::string load_or_create_room_code(bool) override { return kBenchRoomCode; }
    boost::asio::awaitable<void> run(sharing::SharingClientArgs args) override
    {
        namespace asio = boost::asio;
        const std::uint16_t port = node_port_;
        const sharing::PathSeams paths{
            sharing::PathClocks{clock_, sharing::process_client_clock()},
            [port](std::string,
                   std::uint16_t) -> asio::awaitable<Result<std::vector<asio::ip::udp::endpoint>>> {
                co_return std::vector<asio::ip::udp::endpoint>{
                    asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), port)};
            },
            sharing::quic_path_connector(sharing::QuicCallContext{clock_, env_})};
        // Made in a statement of its own: GCC 12 destroys braced temporaries of a co_await expression twice.
        auto sender = sharing::run_skerrowlane_sender(
            std::move(args), std::string(sharing::kSharingDomain),
            sharing::SenderSeams{clock_, sharing::process_client_clock(), sharing::system_wall_clock_ms,
                                 sharing::strong_random_bytes(), [] { return sharing::SenderId{}; },
                                 sharing::real_room_path_task(paths), sharing::real_alternate_task(paths)});
        co_await std::move(sender);
    }

  private:
    std::uint16_t node_port_;
    io::SteadyClock clock_;
    MapEnvironment env_;
};

// The sharing service over that client and the feed listener with the sharing parts.
class LoopbackSharingFeature final : public services::Feature
{
  public:
    LoopbackSharingFeature(std::uint16_t node_port, std::string ca_file)
        : client_(std::make_shared<LoopbackSharingClient>(node_port, std::move(ca_file)))
    {
    }
    std::string_view name() const override { return "sharing"; }
    void add_net_services(const net::NetWorld&, net::NetServiceList& list) const override
    {
        list.add(sharing::make_service(client_, std::make_shared<sharing::RoomCodeCell>()));
    }
    void add_feed_listeners(const services::FeatureContext& context,
                            services::FeedListeners& listeners) const override
    {
        listeners.push_back(std::make_shared<web::WebFeedEvents>(
            web::make_feed_poster(context.network, sharing::kService),
            context.network_services ? context.network_services->running(sharing::kService) : nullptr,
            web::FeedParts::with_sharing));
    }

  private:
    std::shared_ptr<LoopbackSharingClient> client_;
};

} // namespace qm::bench
