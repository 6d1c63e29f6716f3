// One line of the MCP server's stream: a line that is valid UTF-8 gets at most one reply, a single line
// of compact JSON (an object with "jsonrpc" 2.0 and a result or an error), and never ends the session.
// Input: a byte picking the mode (its value modulo 3: off, Simple, Advanced), then the line's bytes.
#include "fuzz/fuzz_input.hpp"
#include "mcp/mcp_protocol.hpp"
#include "util/utf8.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

using qm::fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::fuzz::drop_default_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    if (qm::find_utf8_fault(bytes)) {
        return 0; // the session ends here, unanswered
    }
    // Fresh lists each time, so that the edits of one input never slow the next. No script manager: the
    // script tools answer at once.
    const qm::mcp::ToolHandles handles{std::make_shared<qm::project::SharedCueList>(),
                                       std::make_shared<qm::project::SharedSetlist>(), nullptr, nullptr,
                                       nullptr};
    const std::string_view line(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto reply = qm::mcp::answer_line(line, static_cast<std::uint8_t>(data[0] % 3), handles);
    if (!reply) {
        return 0;
    }
    check(!reply->empty() && reply->back() == '\n' && reply->find('\n') == reply->size() - 1);
    const auto parsed = nlohmann::json::parse(*reply, nullptr, false);
    check(parsed.is_object() && parsed.value("jsonrpc", "") == "2.0");
    check(parsed.contains("result") != parsed.contains("error"));
    check(parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n" == *reply);
    return 0;
}
