// The sharing client's slot, mode, role, cells and feed.
#include "sharing/sharing_service.hpp"

#include "logging/net_log.hpp"
#include "web/feed_server.hpp"

namespace asio = boost::asio;
namespace fm = qm::web::feed_message;

namespace qm::sharing {

using log::net_log;

namespace {

// Turns commands into writes to shared cells and one feed slot. A client run receives the same
// mode and role cells and readers of the two latest-value cells, so later commands reach it
// without a restart. attach() comes before any command, because on_command and start() dereference
// the optionals it fills.
class Service final : public net::TypedNetService<SharingCommand, web::FeedCommand>
{
  public:
    // Both cells are made once and start at 0, so a role set while no client runs is still there
    // at the next start.
    Service(std::shared_ptr<SharingClient> client, std::shared_ptr<RoomCodeCell> room_code)
        : client_(std::move(client)), room_code_(std::move(room_code)),
          mode_(std::make_shared<std::atomic<std::uint8_t>>(0)),
          role_(std::make_shared<std::atomic<std::uint8_t>>(0))
    {
    }
    std::string_view name() const override { return kService; }
    net::SharedFlag running() const override { return slot_.running(); }
    void attach(const net::NetServiceContext& context) override
    {
        executor_ = context.executor;
        slot_.attach(executor_);
        // The levels begin as nullopt, which lets a reader tell "none published yet" from an empty
        // vector.
        fader_levels_.emplace(std::nullopt);
        deck_titles_.emplace(web::DeckTitleList{});
    }
    asio::awaitable<void> on_command(SharingCommand command) override
    {
        if (auto* c = std::get_if<StartSkerrowlane>(&command)) {
            start(c->regenerate);
        } else if (std::holds_alternative<StopSkerrowlane>(command)) {
            net_log().info("StopSkerrowlane received (handler={}, channel={})", slot_.has_task(),
                           slot_.has_feed());
            // The handler completes only once the slot's stop has, not as soon as the stop is
            // asked for.
            co_await slot_.stop();
        } else if (auto* c = std::get_if<SetSkerrowlaneMode>(&command)) {
            slot_.set_mode(mode_, c->mode);
        } else if (auto* c = std::get_if<SetSkerrowlaneRole>(&command)) {
            role_->store(c->role);
        }
    }
    asio::awaitable<void> on_command(web::FeedCommand command) override
    {
        if (auto* c = std::get_if<web::FaderLevels>(&command)) {
            fader_levels_->publish(std::move(c->levels));
        } else if (auto* c = std::get_if<web::DeckTitles>(&command)) {
            deck_titles_->publish_if_changed(std::move(c->titles));
        } else if (auto* c = std::get_if<web::LiveTrackTexts>(&command)) {
            slot_.send(fm::LiveTrackTexts{std::move(c->first), std::move(c->second)});
        } else {
            (void)slot_.forward_feed_command(command, mode_);
        }
        co_return;
    }
    void release() override
    {
        // After this the optionals are empty, so attach() has to run again before the next start,
        // FaderLevels or DeckTitles.
        slot_.release();
        fader_levels_.reset();
        deck_titles_.reset();
    }

  private:
    // The room code is loaded before the feed is opened, so an exception from the store leaves the
    // feed and the room code cell as they were.
    void start(bool regenerate)
    {
        net_log().info("StartSkerrowlane received (regenerate={}, prior_handler={}, prior_channel={})",
                       regenerate, slot_.has_task(), slot_.has_feed());
        std::string code = client_->load_or_create_room_code(regenerate);
        auto feed = slot_.open_feed(web::kSharingFeedCapacity);
        // The cell may be null. It takes the code here because the next statement moves the string
        // into the arguments.
        if (room_code_) {
            room_code_->set(code);
        }
        SharingClientArgs args{
            std::move(code),        mode_,           role_,           fader_levels_->reader(),
            deck_titles_->reader(), std::move(feed), slot_.shutdown()};
        // run() is a member coroutine that uses the client while suspended, hence the client's
        // shared pointer travels with the task.
        slot_.started(net::spawn_task(executor_, net::owned_by(client_, client_->run(std::move(args))),
                                      "sharing client"));
    }

    std::shared_ptr<SharingClient> client_;
    std::shared_ptr<RoomCodeCell> room_code_;
    web::ModeCell mode_;
    web::ModeCell role_;
    web::FeedServerSlot slot_;
    asio::any_io_executor executor_;
    std::optional<net::LatestValue<std::optional<std::vector<std::uint8_t>>>> fader_levels_;
    std::optional<net::LatestValue<web::DeckTitleList>> deck_titles_;
};

} // namespace

std::shared_ptr<net::NetService> make_service(std::shared_ptr<SharingClient> client,
                                              std::shared_ptr<RoomCodeCell> room_code)
{
    return std::make_shared<Service>(std::move(client), std::move(room_code));
}

} // namespace qm::sharing
