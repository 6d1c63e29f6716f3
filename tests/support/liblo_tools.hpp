// liblo's oscdump and oscsend as a test's OSC peers: programs written elsewhere that read and write
// what our OSC code must interoperate with.
#pragma once

#include "support/child_process.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm::test {

// oscdump listening on UDP `port`, one printed message at a time.
class Oscdump
{
  public:
    // None when oscdump cannot be started.
    static std::optional<Oscdump> start(std::uint16_t port)
    {
        auto process = ChildProcess::start({"oscdump", "-L", std::to_string(port)});
        if (!process) {
            return std::nullopt;
        }
        return Oscdump(std::move(*process));
    }

    // oscdump binds a moment after it starts: calls `send_probe` until oscdump prints something, then
    // drops whatever the probes left. False when it never answered.
    template <typename Probe> bool await_ready(Probe send_probe)
    {
        bool up = false;
        for (int i = 0; i < 50 && !up; ++i) {
            send_probe();
            up = process_.read_line(std::chrono::milliseconds(100)).has_value();
        }
        if (up) {
            while (process_.read_line(std::chrono::milliseconds(200))) {
            }
        }
        return up;
    }

    // The next message as "<address> <types> <values>" (oscdump's time tag and trailing blanks
    // dropped), waiting at most `timeout`.
    std::optional<std::string> next(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000))
    {
        auto line = process_.read_line(timeout);
        if (!line) {
            return std::nullopt;
        }
        const auto space = line->find(' ');
        std::string text = space == std::string::npos ? *line : line->substr(space + 1);
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        return text;
    }

  private:
    explicit Oscdump(ChildProcess process) : process_(std::move(process)) {}
    ChildProcess process_;
};

// Sends one message with oscsend to 127.0.0.1:`port`: `args` are the address, the type tags and the
// values. Whether oscsend ran and succeeded.
inline bool oscsend(std::uint16_t port, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"oscsend", "127.0.0.1", std::to_string(port)};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = run_to_end(argv);
    return run && run->exit_code == 0;
}

} // namespace qm::test
