// Round trips to the MCP server over its abstract socket, one client on one connection, each reported
// with its latency percentiles: the Advanced `tools/list`, `list_cues` on a track of 200 cues, and
// `add_cue` with the seven refreshes it posts to a controller queue that a thread drains.
#include "mcp/mcp_socket_server.hpp"
#include "messages/command_queue.hpp"
#include "tests/mcp/mcp_client.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qm::mcp::test::McpClient;

// A server on a name of this process's own (the program may listen on the real one), a controller
// queue drained by a thread of its own, and a connected client.
struct Rig
{
    Rig()
        : name(fmt::format("QuillmarshViewerPro-mcp-bench-{}", ::getpid())),
          server(qm::mcp::ToolHandles{cues, std::make_shared<qm::project::SharedSetlist>(), nullptr, nullptr,
                                      controller},
                 nullptr, options(name))
    {
        drain = std::thread([queue = controller] {
            std::deque<qm::AppCommand> batch;
            while (queue->receive_all(batch)) {
            }
        });
        server.set_mcp_mode(qm::mcp::kModeAdvanced);
        client = std::make_unique<McpClient>(name);
    }
    ~Rig()
    {
        client.reset();
        server.stop();
        controller->close();
        drain.join();
    }
    static qm::mcp::McpServerOptions options(const std::string& name)
    {
        qm::mcp::McpServerOptions o;
        o.name = name;
        return o;
    }

    std::string name;
    std::shared_ptr<qm::project::SharedCueList> cues = std::make_shared<qm::project::SharedCueList>();
    std::shared_ptr<qm::CommandQueue<qm::AppCommand>> controller =
        std::make_shared<qm::CommandQueue<qm::AppCommand>>();
    qm::mcp::McpSocketServer server;
    std::thread drain;
    std::unique_ptr<McpClient> client;
};

void report_percentiles(benchmark::State& state, std::vector<double> micros)
{
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, std::size_t(q * micros.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
}

void round_trips(benchmark::State& state, Rig& rig, const std::string& request)
{
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto reply = rig.client->request(request);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (!reply) {
            state.SkipWithError("no reply");
            break;
        }
        benchmark::DoNotOptimize(reply->size());
    }
    report_percentiles(state, std::move(micros));
}

void BM_ToolsListAdvanced(benchmark::State& state)
{
    Rig rig;
    round_trips(state, rig, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
}
BENCHMARK(BM_ToolsListAdvanced)->Unit(benchmark::kMicrosecond);

void BM_ListCues200(benchmark::State& state)
{
    Rig rig;
    for (int i = 0; i < 200; ++i) {
        rig.cues->manager.add_cue("Song", i * 1.5, i * 4.0);
    }
    round_trips(
        state, rig,
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_cues","arguments":{"track":"Song"}}})");
}
BENCHMARK(BM_ListCues200)->Unit(benchmark::kMicrosecond);

void BM_AddCueWithRefresh(benchmark::State& state)
{
    Rig rig;
    round_trips(
        state, rig,
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"add_cue","arguments":{"track":"Song","time":12.5}}})");
}
BENCHMARK(BM_AddCueWithRefresh)->Unit(benchmark::kMicrosecond);

} // namespace
