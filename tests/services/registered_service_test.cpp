// A service registered from outside the program (a test's feature) is started, restarted on Apply and stopped
// at shutdown.
#include <gtest/gtest.h>

#include "app/app_test_support.hpp"
#include "app/program.hpp"
#include "messages/testing/recording_sender.hpp"
#include "net/link/link_commands.hpp"
#include "services/applying_ui.hpp"
#include "services/service.hpp"

namespace qm::services {
namespace {

using app::test::Journal;

// Owns the OSC input port as its settings slice; posts nothing of its own kind but a Link stop, so the
// test sees its commands share the manager's queue in restart order.
class RecordingService final : public Service
{
  public:
    explicit RecordingService(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    std::string_view name() const override { return "recording"; }
    void start(const StartContext& context) override
    {
        journal_->add(fmt::format("service start {}", context.network != nullptr));
    }
    void restart(const Settings& settings, const RestartContext& context) override
    {
        journal_->add(fmt::format("service restart {}", settings.osc_receiver_port));
        context.post_to<link::LinkCommand>(link::kService, link::StopLink{}, &link::admission);
    }
    void stop() override { journal_->add("service stop"); }

  private:
    std::shared_ptr<Journal> journal_;
};

TEST(RegisteredService, IsStartedRestartedOnApplyAndStoppedAtShutdown)
{
    qm::test::ScratchDir dir;
    app::test::RecordingServices recording;
    auto services = recording.services();
    services.extra.add(
        std::make_shared<test::TestFeature>(std::make_shared<RecordingService>(recording.journal)));
    app::test::TestSeams test(dir.path(), std::move(services),
                              std::make_unique<test::ApplyingUi>(
                                  [](Settings& s) { s.osc_receiver_port = 9123; }, recording.journal));
    test.seams.on_step = [journal = recording.journal](std::string_view step) {
        journal->add(std::string(step));
    };
    ASSERT_EQ(app::run_program(test.seams), 0) << test.err.str();

    std::vector<std::string> seen;
    for (const auto& entry : recording.journal->entries()) {
        if (entry.rfind("service", 0) == 0 || entry == "apply" || entry == "restart services" ||
            entry == "network manager gone 12345678" || entry == "engines stop" ||
            entry == "fuzzy false 0.8") {
            seen.push_back(entry);
        }
    }
    const std::vector<std::string> expected{
        "service start true",   // registered services start before the first restart
        "fuzzy false 0.8",      // the built-in services restart first,
        "service restart 8000", // then the registered one, with its own slice of the settings
        "restart services",
        "apply",
        "fuzzy false 0.8",
        "service restart 9123", // Apply restarts it with the changed record
        "network manager gone 12345678",
        "service stop", // stopped once the network thread has ended
        "engines stop",
    };
    EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace qm::services
