// The MCP server on the abstract local socket: a listener thread and a thread per connection, each
// answering its client's JSON-RPC lines with the tools on the cue list and the setlist.
#pragma once

#include "mcp/mcp_server.hpp"
#include "mcp/mcp_tools.hpp"
#include "scripting/lua_engine.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qm::mcp {

// The abstract socket name clients connect to: 28 bytes, no trailing NUL.
inline constexpr std::string_view kSocketName = "QuillmarshViewerPro-mcp.sock";

struct McpServerOptions
{
    std::string name = std::string(kSocketName);
    // The uid a peer must have; none: this process's own. Another uid is closed unanswered.
    std::optional<uid_t> allowed_uid;
    // Open connections at most; the next is closed at once.
    std::size_t max_connections = 32;
    // Longer lines (line feed aside) end their connection.
    std::size_t max_line_bytes = std::size_t{16} << 20;
    // How long `stop` waits for the sessions to end once their sockets are shut down.
    std::chrono::milliseconds stop_wait{2000};
};

// Thread-safe: yes (one mutex over the mode changes and the stop).
class McpSocketServer final : public McpServer
{
  public:
    // `handles.controller` may be attached later (`set_controller`). With `lua`, every mode change takes the
    // script manager's queue and the status lines from the engine (so on the thread that also stops it).
    explicit McpSocketServer(ToolHandles handles, std::shared_ptr<scripting::LuaEngine> lua = nullptr,
                             McpServerOptions options = {});
    ~McpSocketServer() override;
    McpSocketServer(const McpSocketServer&) = delete;
    McpSocketServer& operator=(const McpSocketServer&) = delete;

    // The mode is stored first: open sessions use it from their next line. A mode other than 0 starts the
    // listener unless it runs; 0 stops the listener (joined) and closes every open connection.
    void set_mcp_mode(std::uint8_t mode) override;
    // As mode 0, then waits (bounded) for the sessions to end; later modes start nothing.
    void stop() override;

    // Where the tools post their refreshes; and the script manager's ends once the engine exists.
    void set_controller(std::shared_ptr<AppCommandSender> controller) override;
    void set_scripts(std::shared_ptr<CommandSender<ScriptCommand>> scripts,
                     std::shared_ptr<const scripting::ScriptState> state);

    bool listening() const;
    // Connections being served now.
    std::size_t open_sessions() const;

    struct Shared;

  private:
    void disable_locked();

    McpServerOptions options_;
    std::shared_ptr<scripting::LuaEngine> lua_;
    std::shared_ptr<Shared> shared_;
    mutable std::mutex mutex_;
    std::thread listener_;
    int stop_event_ = -1; // eventfd the listener polls beside its socket
    bool stopped_ = false;
};

} // namespace qm::mcp
