// The MCP server's JSON-RPC answers.
#include "mcp/mcp_protocol.hpp"

#include "mcp/icon_data_uri.hpp"
#include "mcp/mcp_icon.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace qm::mcp {

using nlohmann::json;

namespace {

// Turns one line of JSON-RPC text into at most one reply line; between calls it keeps just the
// icon text, built on first use. answer_line trims and depth-checks the text, parses it, takes out
// method, id and params, and then picks the answer by method. Tool calls go on to call_tool with
// the caller's handles and mode. Replies are built by success or failure, which both end in
// write_line.
constexpr std::string_view kDefaultProtocolVersion = "2024-11-05";

const std::string& icon_uri()
{
    // A function-local static is initialised once even when several threads arrive together, so
    // the logo is encoded a single time.
    static IconDataUri uri([] {
        const auto bytes = asset_bytes::favicon_png();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    });
    return uri.get();
}

// The byte offset where arrays and objects nest deeper than kMaxJsonDepth, or none. Brackets inside
// strings do not count.
std::optional<std::size_t> too_deep_at(std::string_view text)
{
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    // With a limit of 128, text of 129 opening brackets stops at the last one, offset 128. The
    // scan checks neither pairing nor validity; that is left to the parser.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and an escaped backslash does not escape the quote after it.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) {
                return i;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

std::string write_line(const json& reply)
{
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default one would make
    // dump throw.
    std::string text = reply.dump(-1, ' ', false, json::error_handler_t::replace);
    text += '\n';
    return text;
}

std::string success(json id, json result)
{
    json reply = json::object();
    reply["id"] = std::move(id);
    reply["jsonrpc"] = "2.0";
    reply["result"] = std::move(result);
    return write_line(reply);
}

std::string failure(json id, int code, std::string message)
{
    json reply = json::object();
    reply["error"] = {{"code", code}, {"message", std::move(message)}};
    reply["id"] = std::move(id);
    reply["jsonrpc"] = "2.0";
    return write_line(reply);
}

} // namespace

json initialize_result(std::uint8_t mode, const json& params)
{
    // A version string sent by the client is echoed back unchecked against any list; the default
    // serves when it is missing or not a string.
    std::string version(kDefaultProtocolVersion);
    if (params.is_object()) {
        const auto found = params.find("protocolVersion");
        if (found != params.end() && found->is_string()) {
            version = found->get<std::string>();
        }
    }
    // Any mode but Advanced gets the Simple text, 0 included.
    const char* instructions =
        mode == kModeAdvanced
            ? "Quillmarsh Viewer (Advanced mode). Add, list, update and delete cues and setlist entries, and "
              "attach Lua scripts to cues. Deletions are permanent and are not undoable from the app, so "
              "confirm with the user before removing anything."
            : "Quillmarsh Viewer (Simple mode). Add cues to the cuelist and tracks to the setlist, and list "
              "what's already there. Existing entries cannot be changed, deleted or renamed.";
    json icon = {{"mimeType", "image/png"}, {"sizes", json::array({"256x256"})}, {"src", icon_uri()}};
    return {{"capabilities", {{"tools", json::object()}}},
            {"instructions", instructions},
            {"protocolVersion", std::move(version)},
            {"serverInfo",
             {{"icons", json::array({std::move(icon)})},
              {"name", "quillmarsh-viewer"},
              {"title", "Quillmarsh Viewer Pro"},
              {"version", "0.0.0"}}}};
}

std::optional<std::string> answer_line(std::string_view line, std::uint8_t mode, const ToolHandles& handles)
{
    const std::string_view text = trim_white_space(line);
    if (text.empty()) {
        return std::nullopt;
    }
    json request;
    // Must come before parsing, so that no deeply nested value is ever built. The reported byte
    // counts from 1 within the trimmed text.
    if (const auto deep = too_deep_at(text)) {
        return failure(
            nullptr, -32700,
            fmt::format("Parse error: nesting deeper than {} levels at byte {}", kMaxJsonDepth, *deep + 1));
    }
    try {
        request = json::parse(text);
    } catch (const json::exception& e) {
        return failure(nullptr, -32700, fmt::format("Parse error: {}", e.what()));
    }
    if (!request.is_object() || request.empty()) {
        return std::nullopt;
    }
    // Stays empty when missing or not a string, which ends in "Method not found" below.
    std::string method;
    if (const auto found = request.find("method"); found != request.end() && found->is_string()) {
        method = found->get<std::string>();
    }
    const auto id_found = request.find("id");
    // Leaves before any method runs, so a tools/call without `id` changes nothing. An `id` of null
    // is present and does get an answer.
    if (id_found == request.end()) {
        return std::nullopt;
    }
    json id = std::move(*id_found);
    json params = nullptr;
    if (const auto found = request.find("params"); found != request.end()) {
        params = std::move(*found);
    }

    if (method == "ping") {
        return success(std::move(id), json::object());
    }
    if (method == "initialize") {
        return success(std::move(id), initialize_result(mode, params));
    }
    if (method == "tools/list") {
        return success(std::move(id), {{"tools", tools_list(mode)}});
    }
    if (method == "tools/call") {
        std::string name;
        json arguments = json::object();
        if (params.is_object()) {
            if (const auto found = params.find("name"); found != params.end() && found->is_string()) {
                name = found->get<std::string>();
            }
            // Passed on whatever its type; the empty object stands in just when the key is
            // missing.
            if (const auto found = params.find("arguments"); found != params.end()) {
                arguments = std::move(*found);
            }
        }
        // A tool that fails still gives a JSON-RPC result, with isError set; the error reply is
        // kept for bad text and unknown methods.
        ToolOutcome outcome = call_tool(name, arguments, handles, mode);
        json content = json::array({{{"text", std::move(outcome.text)}, {"type", "text"}}});
        return success(std::move(id), {{"content", std::move(content)}, {"isError", outcome.is_error}});
    }
    return failure(std::move(id), -32601, fmt::format("Method not found: {}", method));
}

} // namespace qm::mcp
