// The answers to single lines: the tool catalogue against its golden texts, the initialize result by
// mode, tool results as `tools/call` wraps them, and nesting too deep to write back.
#include "mcp/mcp_protocol.hpp"

#include "messages/testing/recording_sender.hpp"
#include "support/build_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace qm::mcp {
namespace {

using nlohmann::json;

// Feeds single request lines to answer_line without a socket and compares the replies, mostly byte
// for byte. The fixture holds the shared lists, so calls within one test build on each other,
// while each test starts with fresh ones. The catalogue test takes its expected text from
// golden(), which reads a file in binary and drops one final newline, because the text is spliced
// into the middle of a reply.
std::string golden(const char* name)
{
    std::ifstream in(test::source_dir() / "tests/mcp/golden" / name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A non-fatal check, since the fatal ASSERT macros cannot be used in a function that returns a
    // value. The test below for an empty text is still needed, as back() on an empty string is
    // undefined.
    EXPECT_FALSE(text.empty()) << name;
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

class McpProtocol : public ::testing::Test
{
  protected:
    std::optional<std::string> answer(const std::string& line, std::uint8_t mode = kModeSimple)
    {
        return answer_line(line, mode, handles);
    }
    // The two null handles are ones these tests get by without. Cues added through one answer()
    // call stay in the shared list for the next.
    ToolHandles handles{std::make_shared<project::SharedCueList>(),
                        std::make_shared<project::SharedSetlist>(), nullptr, nullptr,
                        std::make_shared<testing::RecordingAppSender>()};
};

TEST_F(McpProtocol, ToolCataloguesMatchTheirGoldenTexts)
{
    const std::string simple = golden("tools_simple.json");
    const std::string advanced = golden("tools_advanced.json");
    const std::pair<std::uint8_t, const std::string*> cases[] = {
        {kModeDisabled, &simple}, {kModeSimple, &simple}, {kModeAdvanced, &advanced}, {3, &simple}};
    // The request carries a cursor that must change nothing. Disabled and the out-of-range mode 3
    // both fall back to the Simple catalogue.
    for (const auto& [mode, expected] : cases) {
        EXPECT_EQ(answer(R"({"id":1,"method":"tools/list","params":{"cursor":"x"}})", mode),
                  R"({"id":1,"jsonrpc":"2.0","result":)" + *expected + "}\n")
            << int(mode);
    }
    // The counts check the golden files themselves, so regenerating them with a tool lost or added
    // does not pass unnoticed.
    EXPECT_EQ(json::parse(simple)["tools"].size(), 4U);
    EXPECT_EQ(json::parse(advanced)["tools"].size(), 11U);
    // The dashes are raw UTF-8, never escapes.
    EXPECT_NE(advanced.find("undone \xE2\x80\x94 confirm"), std::string::npos);
    // The C++ literal is one backslash followed by a "u", the start of a JSON escape.
    EXPECT_EQ(advanced.find("\\u"), std::string::npos);
}

TEST_F(McpProtocol, InitializeGivesTheModesInstructionsAndTheIcon)
{
    const auto simple = json::parse(*answer(R"({"id":1,"method":"initialize"})", kModeSimple));
    const auto advanced = json::parse(*answer(R"({"id":1,"method":"initialize"})", kModeAdvanced));
    const auto disabled = json::parse(*answer(R"({"id":1,"method":"initialize"})", kModeDisabled));
    EXPECT_EQ(simple["result"]["instructions"],
              "Quillmarsh Viewer (Simple mode). Add cues to the cuelist and tracks to the setlist, and list "
              "what's already there. Existing entries cannot be changed, deleted or renamed.");
    // A disabled server's mode still gets a full answer here, with the Simple wording.
    EXPECT_EQ(disabled["result"]["instructions"], simple["result"]["instructions"]);
    EXPECT_EQ(advanced["result"]["instructions"],
              "Quillmarsh Viewer (Advanced mode). Add, list, update and delete cues and setlist entries, and "
              "attach Lua scripts to cues. Deletions are permanent and are not undoable from the app, so "
              "confirm with the user before removing anything.");
    const std::string src = simple["result"]["serverInfo"]["icons"][0]["src"];
    const std::string prefix = "data:image/png;base64,";
    // Fatal, because the checks that follow index past the prefix. The 32 characters compared next
    // decode to 24 bytes: 8 of signature, 4 of chunk length, 4 of chunk type, and 4 each for width
    // and height.
    ASSERT_EQ(src.rfind(prefix, 0), 0U);
    // A 256 x 256 PNG: its signature, then the IHDR with width and height 256.
    EXPECT_EQ(src.substr(prefix.size(), 32), "iVBORw0KGgoAAAANSUhEUgAAAQAAAAEA");
    // Padded base64 comes in groups of four characters.
    EXPECT_EQ((src.size() - prefix.size()) % 4, 0U);
}

TEST_F(McpProtocol, ToolCallsAnswerWithAResultEvenWhenTheToolFails)
{
    // The order of the rows matters. The first adds cue 0 to "T" and the last lists it; its "1
    // cue(s)" also shows that the failing calls in between added nothing. A missing name, or
    // params that are not an object, is reported as an unknown tool with an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"id":5,"method":"tools/call","params":{"name":"add_cue","arguments":{"track":"T","time":1}}})",
         R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"Added cue at 1.000s to \"T\" (1 cue(s) on this track).","type":"text"}],"isError":false}})"},
        {R"({"id":6,"method":"tools/call","params":{"name":"add_cue"}})",
         R"({"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"`track` is required and must be a string","type":"text"}],"isError":true}})"},
        {R"({"id":7,"method":"tools/call","params":{"name":"add_cue","arguments":null}})",
         R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"`track` is required and must be a string","type":"text"}],"isError":true}})"},
        {R"({"id":8,"method":"tools/call","params":["add_cue"]})",
         R"({"id":8,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: ","type":"text"}],"isError":true}})"},
        {R"({"id":9,"method":"tools/call"})",
         R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: ","type":"text"}],"isError":true}})"},
        {R"({"id":10,"method":"tools/call","params":{"name":"list_cues","arguments":{"track":"T"}}})",
         R"({"id":10,"jsonrpc":"2.0","result":{"content":[{"text":"1 cue(s) on \"T\":\n  id=0 time=1.000s beatgrid=0.000 beat=false label=\"\"\n","type":"text"}],"isError":false}})"},
    };
    for (const auto& [request, reply] : cases) {
        EXPECT_EQ(answer(request), std::string(reply) + "\n") << request;
    }
}

TEST_F(McpProtocol, NestingTooDeepIsAParseErrorAndBracketsInStringsDoNotCount)
{
    // The object's own brace counts as a level, so this line is kMaxJsonDepth + 1 deep and is
    // refused.
    const std::string deep =
        "{\"id\":" + std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']') + "}";
    EXPECT_EQ(json::parse(*answer(deep))["error"]["code"], -32700);
    // One bracket fewer makes the whole line exactly kMaxJsonDepth deep, the deepest that is
    // accepted. The array is the id, so the reply must also write it back unchanged.
    const std::string deepest = std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']');
    EXPECT_EQ(answer(R"({"id":)" + deepest + R"(,"method":"ping"})"),
              R"({"id":)" + deepest + R"(,"jsonrpc":"2.0","result":{}})" + "\n");
    // The id string begins with an escaped quote. A depth count that took that quote for the end
    // of the string would see the 504 brackets after it as nesting.
    const std::string brackets = R"({"id":"\"[[[[)" + std::string(500, '[') + R"(","method":"ping"})";
    EXPECT_EQ(json::parse(*answer(brackets))["result"], json::object());
    // A million levels: refused before the reader or the writer recurses.
    const std::string huge(1'000'000, '[');
    const auto reply = answer(huge);
    ASSERT_TRUE(reply);
    EXPECT_EQ(json::parse(*reply)["error"]["code"], -32700);
}

} // namespace
} // namespace qm::mcp
