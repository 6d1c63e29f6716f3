// The MCP feature.
#include "mcp/mcp_feature.hpp"

#include <utility>

namespace qm::mcp {

namespace {

// Ties one shared MCP server to the program's service life cycle, and does nothing when the server
// is null. The feature hands its server to the service it adds: start passes on the command
// sender, restart sets the mode. Stopping is not the service's job but that of a separate release
// step.
class McpService final : public services::Service
{
  public:
    explicit McpService(std::shared_ptr<McpServer> server) : server_(std::move(server)) {}
    std::string_view name() const override { return "MCP"; }
    void start(const services::StartContext& context) override
    {
        if (server_) {
            server_->set_controller(context.app_commands);
        }
    }
    void restart(const Settings& s, const services::RestartContext&) override
    {
        if (server_) {
            server_->set_mcp_mode(s.mcp_mode <= 2 ? s.mcp_mode : 0);
        }
    }

  private:
    std::shared_ptr<McpServer> server_;
};

class McpFeature final : public services::Feature
{
  public:
    explicit McpFeature(std::shared_ptr<McpServer> server) : server_(std::move(server)) {}
    std::string_view name() const override { return "MCP"; }
    void add_services(services::ServiceList& list) const override
    {
        list.add(std::make_shared<McpService>(server_));
    }
    void add_releases(std::vector<services::ReleaseStep>& steps) const override
    {
        if (server_) {
            // The step captures its own shared_ptr, so the server outlives the feature if need be
            // until the step is destroyed.
            steps.push_back({"the MCP server", [server = server_] { server->stop(); }});
        }
    }

  private:
    std::shared_ptr<McpServer> server_;
};

} // namespace

std::shared_ptr<const services::Feature> make_mcp_feature(std::shared_ptr<McpServer> server)
{
    return std::make_shared<McpFeature>(std::move(server));
}

} // namespace qm::mcp
