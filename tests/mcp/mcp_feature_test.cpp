// The MCP feature's restart step sets the server's mode on every restart and its release step stops the
// server; the logo data URI.
#include "mcp/icon_data_uri.hpp"
#include "mcp/mcp_feature.hpp"

#include "feed/processing/live_deck_state.hpp"
#include "messages/testing/recording_sender.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::mcp {
namespace {

// Drives the feature made by make_mcp_feature against a fake server that records what reaches it.
// The service it adds is run through ServiceList, where a restart must end in set_mcp_mode and a
// start in set_controller, while stop is reached only through the separate release steps. Each
// path is also run with a null server. The last test stands apart and covers the PNG data URI and
// its lazy, one-time load.
class RecordingMcp final : public McpServer
{
  public:
    void set_mcp_mode(std::uint8_t mode) override { modes.push_back(mode); }
    void stop() override { ++stops; }
    void set_controller(std::shared_ptr<AppCommandSender> c) override { controllers.push_back(std::move(c)); }
    std::vector<std::shared_ptr<AppCommandSender>> controllers;
    // Held as int rather than std::uint8_t so that a failed comparison prints numbers, not
    // characters.
    std::vector<int> modes;
    int stops = 0;
};

TEST(McpFeature, EveryRestartSetsTheMode)
{
    auto server = std::make_shared<RecordingMcp>();
    services::ServiceList list;
    make_mcp_feature(server)->add_services(list);
    ASSERT_EQ(list.services().size(), 1U);
    EXPECT_EQ(list.services()[0]->name(), "MCP");

    auto network = std::make_shared<testing::RecordingNetSender>();
    net::NetServiceList network_services;
    const services::RestartContext context(network, network_services, {});
    // Stored as chosen; a mode past Advanced runs as Disabled. The same mode again is set again.
    const std::pair<std::uint8_t, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {2, 2}, {3, 0}, {9, 0}, {255, 0}};
    // One entry is added per restart, so the seven cases must leave exactly 0, 1, 2, 2, 0, 0, 0.
    // The second 2 would be missing if an unchanged mode were skipped.
    std::vector<int> expected;
    for (const auto& [stored, run] : cases) {
        Settings s;
        s.mcp_mode = stored;
        list.restart_all(s, context);
        expected.push_back(run);
    }
    EXPECT_EQ(server->modes, expected);
    EXPECT_TRUE(network->posted().empty());
    // Shutdown stops the server in its release step, not through the list.
    list.stop_all();
    EXPECT_EQ(server->stops, 0);

    services::ServiceList without;
    make_mcp_feature(nullptr)->add_services(without);
    // There is no assertion here: the test passes if the restart returns normally with a null
    // server.
    without.restart_all(Settings{}, context); // nothing to set
}

TEST(McpFeature, StartHandsTheServerTheControllersQueue)
{
    auto server = std::make_shared<RecordingMcp>();
    services::ServiceList list;
    make_mcp_feature(server)->add_services(list);
    auto queue = std::make_shared<testing::RecordingAppSender>();
    services::StartContext context;
    context.app_commands = queue;
    list.start_all(context);
    // Shared pointers compare by address, so this demands the very same queue, handed over exactly
    // once.
    EXPECT_EQ(server->controllers, std::vector<std::shared_ptr<AppCommandSender>>{queue});
    // Starting alone sets no mode; that is left to the restart step.
    EXPECT_TRUE(server->modes.empty());

    services::ServiceList without;
    make_mcp_feature(nullptr)->add_services(without);
    without.start_all(context); // nothing to hand over
}

TEST(McpFeature, ItsReleaseStepStopsTheServer)
{
    auto server = std::make_shared<RecordingMcp>();
    std::vector<services::ReleaseStep> steps;
    make_mcp_feature(server)->add_releases(steps);
    ASSERT_EQ(steps.size(), 1U);
    EXPECT_EQ(steps[0].what, "the MCP server");
    // Collecting the steps must have no effect of its own; the server stops only when the step is
    // run.
    EXPECT_EQ(server->stops, 0);
    steps[0].run();
    EXPECT_EQ(server->stops, 1);

    std::vector<services::ReleaseStep> none;
    make_mcp_feature(nullptr)->add_releases(none);
    EXPECT_TRUE(none.empty());
}

TEST(IconDataUri, PngDataUriAndTheLogoBuiltOnce)
{
    using Bytes = std::vector<std::uint8_t>;
    const Bytes signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Eight bytes are two groups of three plus two left over, which gives twelve base64 characters
    // ending in one "=".
    EXPECT_EQ(png_data_uri(signature), "data:image/png;base64,iVBORw0KGgo=");
    EXPECT_EQ(png_data_uri(Bytes{'a', 'b'}), "data:image/png;base64,YWI=");

    int loads = 0;
    IconDataUri icon([&] {
        ++loads;
        return signature;
    });
    const std::string& first = icon.get();
    // Equal addresses show that both calls return the one stored string, so a reference taken
    // earlier still refers to it after a later get().
    EXPECT_EQ(&icon.get(), &first);
    EXPECT_EQ(first.rfind("data:image/png;base64,iVBORw0KGgo", 0), 0U);
    EXPECT_EQ(loads, 1);
}

} // namespace
} // namespace qm::mcp
