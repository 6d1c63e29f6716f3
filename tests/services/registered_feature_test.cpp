// A feature that exists only in this test plugs into the whole program through the same list as the
// program's own: its network service with its own command type, its service, its feed listener and its
// shutdown save, each hook called once and in order.
#include <gtest/gtest.h>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "feed/events/brv_event.hpp"
#include "net/manager/net_service.hpp"
#include "services/applying_ui.hpp"
#include "services/feature.hpp"
#include "support/eventually.hpp"

#include <algorithm>

namespace qm::services {
namespace {

using app::test::Journal;

constexpr std::string_view kTally = "tally light";
constexpr std::uint32_t kSource = 0x0a000001;

// The tally's own command: nothing central knows it.
struct TallyCommand
{
    std::uint16_t port = 0;
    bool operator==(const TallyCommand&) const = default;
};

// On the network thread: feeds one deck's time into the feed once attached (as a listener would), and
// records its commands.
class TallyNetService final : public net::TypedNetService<TallyCommand>
{
  public:
    explicit TallyNetService(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    std::string_view name() const override { return kTally; }
    void attach(const net::NetServiceContext& context) override
    {
        journal_->add("tally net attach");
        namespace be = feed::brv_event;
        (void)context.brv_events->post(be::Command{0, be::routing_command::AssignSource{1, kSource}});
        (void)context.brv_events->post(be::Command{0, be::routing_command::ChooseSourceDeck{1, 1}});
        feed::BrvTimePacket time;
        time.deck = 1;
        time.position = 12.0;
        time.length = 100.0;
        (void)context.brv_events->post(be::Time{kSource, time});
    }
    boost::asio::awaitable<void> on_command(TallyCommand command) override
    {
        journal_->add(fmt::format("tally net command {}", command.port));
        co_return;
    }
    boost::asio::awaitable<void> shutdown() override
    {
        journal_->add("tally net shutdown");
        co_return;
    }

  private:
    std::shared_ptr<Journal> journal_;
};

class TallyService final : public Service
{
  public:
    explicit TallyService(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    std::string_view name() const override { return "tally"; }
    void start(const StartContext&) override { journal_->add("tally start"); }
    void restart(const Settings& settings, const RestartContext& context) override
    {
        journal_->add(fmt::format("tally restart {}", settings.osc_sender_port));
        context.post_to<TallyCommand>(kTally, TallyCommand{settings.osc_sender_port});
    }
    void stop() override { journal_->add("tally stop"); }

  private:
    std::shared_ptr<Journal> journal_;
};

class TallyListener final : public feed::FeedEventListener
{
  public:
    explicit TallyListener(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    void on_deck_time(const feed::DeckTime& event) override
    {
        journal_->add(fmt::format("tally feed deck {} at {}", event.deck, event.position));
    }

  private:
    std::shared_ptr<Journal> journal_;
};

class TallyFeature final : public Feature
{
  public:
    explicit TallyFeature(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    std::string_view name() const override { return "tally"; }
    std::optional<int> before_start(const BeforeStartContext& context) const override
    {
        journal_->add(fmt::format("hook before start, env {}", context.env.get("HOME").has_value()));
        return exit_status_;
    }
    void add_net_services(const net::NetWorld&, net::NetServiceList& list) const override
    {
        journal_->add("hook net services");
        list.add(std::make_shared<TallyNetService>(journal_));
    }
    void add_services(ServiceList& list) const override
    {
        journal_->add("hook services");
        list.add(std::make_shared<TallyService>(journal_));
    }
    void add_feed_listeners(const FeatureContext& context, FeedListeners& listeners) const override
    {
        journal_->add(fmt::format("hook feed listeners, network {}", context.network != nullptr));
        listeners.push_back(std::make_shared<TallyListener>(journal_));
    }
    void add_shutdown_saves(const FeatureContext& context, std::vector<ShutdownSave>& saves) const override
    {
        journal_->add("hook shutdown saves");
        saves.push_back({"save the tally", [journal = journal_, folder = context.paths.config_dir] {
                             journal->add(fmt::format("tally save {}", folder.has_value()));
                             return Result<void>{};
                         }});
    }
    void add_releases(std::vector<ReleaseStep>& steps) const override
    {
        journal_->add("hook releases");
        steps.push_back({"the tally thread", [journal = journal_] { journal->add("tally release"); }});
    }

    // What before_start returns.
    std::optional<int> exit_status_;

  private:
    std::shared_ptr<Journal> journal_;
};

TEST(RegisteredFeature, EachHookIsCalledOnceInOrderAndWhatItAddsRuns)
{
    qm::test::ScratchDir dir;
    app::test::RecordingServices recording;
    auto journal = std::make_shared<Journal>();
    auto services = recording.services();
    services.extra.add(std::make_shared<TallyFeature>(journal));
    app::test::TestSeams test(dir.path(), std::move(services),
                              std::make_unique<test::ApplyingUi>(
                                  [journal](Settings& s) {
                                      // Apply once the feed has reached the listener.
                                      const auto fed = [&] {
                                          const auto e = journal->entries();
                                          return std::find(e.begin(), e.end(), "tally feed deck 1 at 12") !=
                                                 e.end();
                                      };
                                      EXPECT_TRUE(qm::test::eventually(fed));
                                      s.osc_sender_port = 9125;
                                  },
                                  journal));
    ASSERT_EQ(app::run_program(test.seams), 0) << test.err.str();

    auto entries = journal->entries();
    // The network thread attaches its service while start-up goes on: its line is checked apart.
    const auto attached = std::find(entries.begin(), entries.end(), "tally net attach");
    ASSERT_NE(attached, entries.end());
    EXPECT_GT(attached - entries.begin(), 0); // after the hook that built it
    entries.erase(attached);
    const std::vector<std::string> expected{
        "hook before start, env true",
        "hook net services",
        "hook services",
        "tally start",
        "tally restart 9000",
        "hook feed listeners, network true",
        "tally feed deck 1 at 12",
        "apply",
        "tally restart 9125",
        "hook shutdown saves", // the saves run while everything still runs,
        "tally save true",
        "tally net shutdown", // then the network thread ends and the services stop
        "tally stop",
        "hook releases", // the release steps come last
        "tally release",
    };
    // The commands reach the network thread in their order, whenever it handles them.
    std::vector<std::string> commands;
    std::vector<std::string> rest;
    for (const auto& e : entries) {
        (e.rfind("tally net command", 0) == 0 ? commands : rest).push_back(e);
    }
    EXPECT_EQ(rest, expected);
    EXPECT_EQ(commands, (std::vector<std::string>{"tally net command 9000", "tally net command 9125"}));
}

// A status from a feature's hook before start-up ends the program there: no folder is made, no other
// hook of the contract is called, and no subsystem starts.
TEST(RegisteredFeature, AStatusBeforeStartUpEndsTheProgramThere)
{
    qm::test::ScratchDir dir;
    app::test::RecordingServices recording;
    auto journal = std::make_shared<Journal>();
    auto services = recording.services();
    auto feature = std::make_shared<TallyFeature>(journal);
    feature->exit_status_ = 7;
    services.extra.add(feature);
    app::test::TestSeams test(dir.path(), std::move(services),
                              std::make_unique<test::ApplyingUi>([](Settings&) {}, journal));
    EXPECT_EQ(app::run_program(test.seams), 7);
    EXPECT_EQ(journal->entries(), (std::vector<std::string>{"hook before start, env true"}));
    EXPECT_TRUE(recording.journal->entries().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
} // namespace qm::services
