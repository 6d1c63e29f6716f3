// A network service registered from outside the program is started by the network manager, restarted on
// Apply through its own typed commands on the network thread, and stopped at shutdown.
#include <gtest/gtest.h>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "net/manager/net_service.hpp"
#include "services/applying_ui.hpp"
#include "services/service.hpp"

#include <chrono>
#include <thread>

namespace qm::services {
namespace {

using app::test::Journal;

constexpr std::string_view kProbe = "probe output";

// The probe's own command type: nothing central knows it.
struct ProbeCommand
{
    std::string what;
    std::uint16_t port = 0;
    bool operator==(const ProbeCommand&) const = default;
};

// Records what the manager does with it, and on which thread.
class ProbeNetService final : public net::TypedNetService<ProbeCommand>
{
  public:
    explicit ProbeNetService(std::shared_ptr<Journal> journal)
        : journal_(std::move(journal)), running_(std::make_shared<std::atomic<bool>>(false))
    {
    }
    std::string_view name() const override { return kProbe; }
    net::SharedFlag running() const override { return running_; }
    void attach(const net::NetServiceContext& context) override
    {
        record(fmt::format("net attach {}", context.send_socket != nullptr));
        running_->store(true);
    }
    boost::asio::awaitable<void> shutdown() override
    {
        record("net shutdown");
        running_->store(false);
        co_return;
    }
    void release() override { record("net release"); }
    std::vector<std::thread::id> threads() const
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }

    boost::asio::awaitable<void> on_command(ProbeCommand command) override
    {
        record(fmt::format("net {} {}", command.what, command.port));
        co_return;
    }

  private:
    void record(std::string entry)
    {
        {
            std::lock_guard lock(mutex_);
            threads_.push_back(std::this_thread::get_id());
        }
        journal_->add(std::move(entry));
    }

    std::shared_ptr<Journal> journal_;
    net::SharedFlag running_;
    mutable std::mutex mutex_;
    std::vector<std::thread::id> threads_;
};

// The probe's restart step: its settings slice is the OSC output port, posted as the probe's own command.
class ProbeService final : public Service
{
  public:
    explicit ProbeService(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    std::string_view name() const override { return "probe"; }
    void start(const StartContext& context) override
    {
        commands_ =
            std::make_shared<ServiceCommandPoster<ProbeCommand>>(context.network, std::string(kProbe));
    }
    void restart(const Settings& settings, const RestartContext& context) override
    {
        journal_->add(fmt::format("app restart, running {}", context.is_running(kProbe)));
        (void)commands_->post(ProbeCommand{"restart", settings.osc_sender_port});
    }
    // The network thread has ended by now: the command comes back.
    void stop() override
    {
        const auto refused = commands_->post(ProbeCommand{"late", 1});
        journal_->add(fmt::format("app stop, given back {}", refused ? refused->what : "nothing"));
    }

  private:
    std::shared_ptr<Journal> journal_;
    std::shared_ptr<ServiceCommandPoster<ProbeCommand>> commands_;
};

TEST(RegisteredNetService, IsStartedRestartedOnApplyWithItsOwnCommandsAndStoppedAtShutdown)
{
    qm::test::ScratchDir dir;
    app::test::RecordingServices recording;
    auto journal = std::make_shared<Journal>();
    auto probe = std::make_shared<ProbeNetService>(journal);
    auto services = recording.services();
    services.extra.add(std::make_shared<test::TestFeature>(std::make_shared<ProbeService>(journal), probe));
    app::test::TestSeams test(dir.path(), std::move(services),
                              std::make_unique<test::ApplyingUi>(
                                  [probe](Settings& s) {
                                      // Apply comes once the manager has started the probe, which it does on
                                      // its own thread.
                                      for (int i = 0; i < 500 && !probe->running()->load(); ++i) {
                                          std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                      }
                                      s.osc_sender_port = 9124;
                                  },
                                  nullptr));
    ASSERT_EQ(app::run_program(test.seams), 0) << test.err.str();

    std::vector<std::string> net;
    std::vector<std::string> app;
    for (const auto& entry : journal->entries()) {
        (entry.rfind("net ", 0) == 0 ? net : app).push_back(entry);
    }
    EXPECT_EQ(net, (std::vector<std::string>{"net attach true", "net restart 9000", "net restart 9124",
                                             "net shutdown", "net release"}));
    // Whether it runs yet at start-up depends on how far the network thread has got; by Apply it runs.
    ASSERT_EQ(app.size(), 3U);
    EXPECT_EQ(app[1], "app restart, running true");
    EXPECT_EQ(app[2], "app stop, given back late");

    const auto threads = probe->threads();
    ASSERT_EQ(threads.size(), net.size());
    for (const auto& id : threads) {
        EXPECT_EQ(id, threads.front());
    }
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_FALSE(probe->running()->load());
}

} // namespace
} // namespace qm::services
