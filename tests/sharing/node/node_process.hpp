// The scripted QUIC test node as a child process, and the certificates it and the client use.
#pragma once

#include "support/build_paths.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

// The certificates of make-test-pki, made anew in a folder of their own.
struct TestPki
{
    // Held by pointer so that a TestPki can be moved into an optional while the folder object
    // itself stays where it is; this also makes a TestPki move-only.
    std::unique_ptr<TempDir> dir;

    // Runs the script with the folder and the domain as its two arguments. Gives nullopt when
    // run_to_end has no result or the exit code is not 0, so a caller must check before using
    // file().
    static std::optional<TestPki> make(const std::string& domain)
    {
        TestPki pki{std::make_unique<TempDir>("qm-quic-pki")};
        const auto run = run_to_end(
            {(source_dir() / "tests/sharing/node/make-test-pki").string(), pki.dir->path().string(), domain},
            std::chrono::seconds(30));
        if (!run || run->exit_code != 0) {
            return std::nullopt;
        }
        return pki;
    }
    std::string file(const std::string& name) const { return (dir->path() / name).string(); }
};

// Two lower-case digits a byte, high half first: 0x4F gives "4f".
inline std::string to_hex(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

class NodeProcess
{
  public:
    // Starts the node on `script` (a JSON object; "cert" and "key" name files of `pki` when given as
    // bare names) and waits for its port.
    static std::optional<NodeProcess> start(nlohmann::json script, const TestPki& pki,
                                            const std::string& cert = "node")
    {
        // Only "cert" is looked at: a script that names its own goes to the node unchanged and
        // must name its "key" too, as the node refuses to start without both.
        if (!script.contains("cert")) {
            script["cert"] = pki.file(cert + ".pem");
            script["key"] = pki.file(cert + ".key");
        }
        // Counts over the whole test process, so several nodes on one pki folder get script files
        // of their own: node-1.json, then node-2.json.
        static int serial = 0;
        const auto path = pki.dir->path() / ("node-" + std::to_string(++serial) + ".json");
        // The unnamed stream is closed, and so flushed, at the end of this statement; the child
        // started next finds the whole script.
        std::ofstream(path) << script.dump();
        auto child = ChildProcess::start(
            {(binary_dir() / "tests/sharing/node/quic_test_node").string(), path.string()});
        if (!child) {
            return std::nullopt;
        }
        NodeProcess node(std::move(*child));
        // The node writes this line after its bind, so from here on its port is known and packets
        // sent to it are queued by the kernel.
        const auto listening = node.next_event("listening", std::chrono::seconds(5));
        if (!listening) {
            return std::nullopt;
        }
        node.port = listening->at("port").get<std::uint16_t>();
        return node;
    }

    // The next line whose "event" is `event`, skipping the others (kept in `seen`).
    std::optional<nlohmann::json> next_event(const std::string& event, std::chrono::milliseconds timeout)
    {
        // Fixed once, so that lines skipped on the way use up the timeout instead of renewing it.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            const auto line = child.read_line(left);
            if (!line) {
                return std::nullopt;
            }
            // With exceptions off, a line that is not JSON comes back as discarded; it is skipped
            // and does not reach `seen`.
            auto parsed = nlohmann::json::parse(*line, nullptr, false);
            if (parsed.is_discarded()) {
                continue;
            }
            // The line that matches is kept as well. Lines already read are not offered again, so
            // a test that waits for events out of order has to look for the earlier one here.
            seen.push_back(parsed);
            if (parsed.value("event", std::string()) == event) {
                return parsed;
            }
        }
    }

    // Every line written within `window`.
    std::vector<nlohmann::json> events_within(std::chrono::milliseconds window)
    {
        // Ends at the deadline or as soon as read_line gives nothing. The same lines also go to
        // `seen`.
        std::vector<nlohmann::json> out;
        const auto deadline = std::chrono::steady_clock::now() + window;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return out;
            }
            const auto line = child.read_line(left);
            if (!line) {
                return out;
            }
            auto parsed = nlohmann::json::parse(*line, nullptr, false);
            if (!parsed.is_discarded()) {
                seen.push_back(parsed);
                out.push_back(parsed);
            }
        }
    }

    ChildProcess child;
    // 0 until start() has read the "listening" event.
    std::uint16_t port = 0;
    std::vector<nlohmann::json> seen;

  private:
    explicit NodeProcess(ChildProcess process) : child(std::move(process)) {}
};

} // namespace qm::test
