// The sharing feature.
#include "sharing/sharing_feature.hpp"

#include "logging/environment.hpp"
#include "logging/log.hpp"
#include "sharing/identity.hpp"
#include "sharing/sharing_commands.hpp"
#include "sharing/sharing_domain.hpp"
#include "sharing/sharing_service.hpp"
#include "sharing/skerrowlane_client.hpp"
#include "web/web_commands.hpp"
#include "web/web_feed_events.hpp"

#include <utility>

namespace qm::sharing {

namespace {

// The sharing client: its mode and role, then its stop and start.
class SharingService final : public services::Service
{
  public:
    // Not the address for commands: those go to kService, "sharing client".
    std::string_view name() const override { return "sharing"; }
    // Mode and role are posted even when sharing is off. The two tests below are independent:
    // running and enabled gives stop then start, running and disabled only a stop, stopped and
    // enabled only a start.
    void restart(const Settings& s, const services::RestartContext& c) override
    {
        post(c, SetSkerrowlaneMode{s.sklane_mode});
        post(c, SetSkerrowlaneRole{s.sklane_role});
        if (c.is_running(kService)) {
            post(c, StopSkerrowlane{});
        }
        if (s.sklane_enabled) {
            log::logger()->info("Starting Skerrowlane");
            log::logger()->info("start_skerrowlane() called (regenerate={}, already_running={})", false,
                                c.is_running(kService));
            post(c, StartSkerrowlane{false});
        }
    }

  private:
    // Passes sharing_admission along, so a stop is queued as `always` and the other commands as
    // `essential`, the same rule make_sharing_poster uses.
    static void post(const services::RestartContext& c, SharingCommand command)
    {
        c.post_to<SharingCommand>(kService, std::move(command), &sharing_admission);
    }
};

class SharingFeature final : public services::Feature
{
  public:
    SharingFeature(std::shared_ptr<RoomCodeStore> store, std::shared_ptr<RoomCodeCell> room_code)
        : store_(std::move(store)), room_code_(std::move(room_code))
    {
    }
    std::string_view name() const override { return "sharing"; }
    void add_net_services(const net::NetWorld& world, net::NetServiceList& list) const override
    {
        // The program's store is the identity, which keeps the sender id too, in the program's folder;
        // without one the room code and the sender id have no folder (and the id lasts one run).
        auto identity = std::dynamic_pointer_cast<SharingIdentity>(store_);
        // Must come before the room code is loaded below, so that the identity already has its
        // folder when it looks for the stored code.
        if (identity && world.config_dir) {
            identity->use_config_dir(world.config_dir);
        }
        // Reached when no store was given, or when the store is of another type; the second kind
        // still supplies the room code, and this identity then supplies only the sender id.
        if (!identity) {
            identity = std::make_shared<SharingIdentity>(std::nullopt);
        }
        // Without a store the cell is left as it is here, although the client still gets the
        // fallback identity as its store.
        if (store_) {
            room_code_->set(store_->load_or_create_room_code(false));
        }
        std::shared_ptr<RoomCodeStore> store = store_ ? store_ : identity;
        // The lambda holds its own reference to the identity, so the sender id stays available
        // however long the client keeps the callback, even when the store is a different object.
        list.add(
            make_service(std::make_shared<SkerrowlaneClient>(
                             std::move(store), [identity] { return identity->load_or_create_sender_id(); },
                             std::string(kSharingDomain), world.clock, process_environment(), world.worker,
                             world.config_dir),
                         room_code_));
    }
    void add_services(services::ServiceList& list) const override
    {
        list.add(std::make_shared<SharingService>());
    }
    void add_feed_listeners(const services::FeatureContext& context,
                            services::FeedListeners& listeners) const override
    {
        // The listener gets a null running flag when the context has no network services.
        listeners.push_back(std::make_shared<web::WebFeedEvents>(
            web::make_feed_poster(context.network, kService),
            context.network_services ? context.network_services->running(kService) : nullptr,
            web::FeedParts::with_sharing));
    }

  private:
    std::shared_ptr<RoomCodeStore> store_;
    std::shared_ptr<RoomCodeCell> room_code_;
};

} // namespace

std::shared_ptr<const services::Feature> make_sharing_feature(std::shared_ptr<RoomCodeStore> store,
                                                              std::shared_ptr<RoomCodeCell> room_code)
{
    // add_net_services uses the cell without a null check, so one must exist from here on. The
    // store may stay null, since that case is handled there.
    if (!room_code) {
        room_code = std::make_shared<RoomCodeCell>();
    }
    return std::make_shared<SharingFeature>(std::move(store), std::move(room_code));
}

} // namespace qm::sharing
