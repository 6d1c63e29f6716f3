// The user's extensions file in its own table published as `user`, its failures, and the handler reset.
#include "scripting/extensions.hpp"

#include "scripting/host_test_support.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

namespace qm::scripting {
namespace {

using qm::test::LogCapture;
using qm::test::TempDir;
using qm::test::write_text;

// Joins a private folder, a fresh Lua host and a capture of the "scripting" log, so a test can put
// files on disk, load them, and see both the published table and what was logged. Nothing in these
// members carries over from one rig to the next.
struct ExtensionsRig
{
    // Only names the path and makes nothing on disk. load() passes the folder above `scripts`, so
    // the loader has to arrive at this same path by itself.
    std::filesystem::path file() const { return dir.path() / "scripts" / "extensions.lua"; }
    void load() { load_extensions_script(*host.lua, dir.path()); }
    // Wrapping in tostring makes nil and numbers comparable as text: `user.sendOSC` set to 5 gives
    // "5". A Lua error comes back in place of the value, so a failed expectation prints the
    // reason.
    std::string value(const std::string& expression)
    {
        std::string out;
        const std::string error = qm::test::run_lua(*host.lua, "return tostring(" + expression + ")", &out);
        return error.empty() ? out : error;
    }

    TempDir dir;
    qm::test::HostRig host;
    LogCapture log{log::logger("scripting")};
};

TEST(Extensions, AMissingFileIsSkippedSilentlyAfterTheFolderIsMade)
{
    ExtensionsRig rig;
    rig.load();
    EXPECT_TRUE(std::filesystem::is_directory(rig.dir.path() / "scripts"));
    EXPECT_TRUE(rig.log.lines().empty());
    EXPECT_EQ(rig.value("user"), "nil");
}

TEST(Extensions, DefinitionsLandInUserAndReadsReachTheGlobals)
{
    ExtensionsRig rig;
    // The order inside the script matters: once `sendOSC = 5` has run, the name would find the
    // number in the script's own table, and a call placed after it would raise.
    write_text(rig.file(), "function hello() return 1 end\n"
                           "sendOSC('/from/extensions', 2)\n"
                           "sendOSC = 5\n");
    rig.load();
    EXPECT_TRUE(rig.log.lines().empty());
    EXPECT_EQ(rig.value("user.hello()"), "1");
    EXPECT_EQ(rig.value("hello"), "nil");
    // The top-level call reached the host function; the assignment shadowed it only inside `user`.
    EXPECT_EQ(rig.host.net->posted().size(), 1U);
    EXPECT_EQ(rig.value("user.sendOSC"), "5");
    EXPECT_EQ(rig.value("type(sendOSC)"), "function");

    // Each load starts from a fresh table.
    write_text(rig.file(), "function bye() return 2 end\n");
    rig.load();
    EXPECT_EQ(rig.value("user.bye()"), "2");
    EXPECT_EQ(rig.value("user.hello"), "nil");
}

TEST(Extensions, ALuaFailureIsInfoAndKeepsTheEarlierUser)
{
    ExtensionsRig rig;
    write_text(rig.file(), "function hello() return 1 end");
    rig.load();
    // The first text fails to compile; the second defines `other` and then raises. `user.other`
    // staying nil shows that a half-filled table is not published.
    for (const std::string source : {"function broken(", "function other() end error('at top level')"}) {
        write_text(rig.file(), source);
        rig.load();
        EXPECT_EQ(rig.value("user.hello()"), "1") << source;
        EXPECT_EQ(rig.value("user.other"), "nil") << source;
    }
    const auto lines = rig.log.lines();
    ASSERT_EQ(lines.size(), 2U);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(lines[0].rfind("info Failed to load extensions.lua: extensions.lua:1:", 0), 0U) << lines[0];
    EXPECT_NE(lines[1].find("at top level"), std::string::npos) << lines[1];
}

TEST(Extensions, FilesAndFoldersThatCannotBeUsedAreErrors)
{
    struct Case
    {
        const char* name;
        std::function<void(ExtensionsRig&)> arrange;
        std::string expected_prefix;
    };
    // The first text is well-formed Lua, whose strings may hold any bytes, so the refusal has to
    // come from the reading step; 0xFF and 0xFE occur in no valid UTF-8. The third case blocks the
    // folder itself, hence its different message.
    const std::vector<Case> cases = {
        {"invalid UTF-8", [](ExtensionsRig& rig) { write_text(rig.file(), "x = '\xff\xfe'"); },
         "error Failed to read extensions.lua: "},
        {"a folder in place of the file",
         [](ExtensionsRig& rig) { std::filesystem::create_directories(rig.file()); },
         "error Failed to read extensions.lua: "},
        {"a file in place of the scripts folder",
         [](ExtensionsRig& rig) { write_text(rig.dir.path() / "scripts", "not a folder"); },
         "error Failed to resolve extensions path: "},
    };
    for (const auto& c : cases) {
        ExtensionsRig rig;
        c.arrange(rig);
        rig.load();
        const auto lines = rig.log.lines();
        ASSERT_EQ(lines.size(), 1U) << c.name;
        EXPECT_EQ(lines[0].rfind(c.expected_prefix, 0), 0U) << c.name << ": " << lines[0];
        EXPECT_EQ(rig.value("user"), "nil") << c.name;
    }

    ExtensionsRig rig;
    // load() always passes a folder, so the missing one needs a direct call.
    load_extensions_script(*rig.host.lua, std::nullopt);
    EXPECT_EQ(rig.log.lines(),
              (std::vector<std::string>{"error Failed to resolve extensions path: config dir"}));
}

TEST(Extensions, TheHandlerResetClearsTheFourHandlersEvenPastAFailingAssignment)
{
    ExtensionsRig rig;
    // __newindex runs only for keys absent from _G. The three handlers set here can be cleared by
    // plain assignment, but onMeta was never set, so an ordinary assignment to it raises, even of
    // nil. The reset must still clear the others.
    ASSERT_EQ(qm::test::run_lua(*rig.host.lua,
                                "onBeat = print onLive = print onDeckSelected = print keep = print "
                                "setmetatable(_G, {__newindex = function(t, k, v) "
                                "if k == 'onMeta' then error('refused') end rawset(t, k, v) end})"),
              "");
    reset_script_handlers(*rig.host.lua);
    EXPECT_EQ(rig.value("onMeta"), "nil");
    EXPECT_EQ(rig.value("onBeat"), "nil");
    EXPECT_EQ(rig.value("onLive"), "nil");
    EXPECT_EQ(rig.value("onDeckSelected"), "nil");
    EXPECT_EQ(rig.value("type(keep)"), "function");
    EXPECT_TRUE(rig.log.lines().empty());
}

} // namespace
} // namespace qm::scripting
