// Ordinary use of the pattern functions (OSC addresses, CSV lines, track titles), of string.format and
// of the replaced table functions, in the sandboxed state (our matcher, counted loops, the budget hook)
// against a plain state with Debian's libraries (luaL_openlibs, no hook): the same chunk in both.
#include "scripting/lua_state.hpp"

#include <benchmark/benchmark.h>

#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>

#include <memory>

namespace {

// Each chunk returns a function that does one round of the work and returns a number summing up what
// it found, so both states can be checked to agree.
constexpr const char* kOscChunk = R"lua(
local addresses = {
  "/composition/layers/1/clips/2/connect", "/composition/layers/3/video/opacity",
  "/composition/tempocontroller/tempo", "/track/3/title", "/deck/1/bpm", "/eos/cue/1/12/fire",
  "/grandma/exec/1/101", "/composition/layers/12/clips/40/transport/position",
}
return function()
  local n = 0
  for _, a in ipairs(addresses) do
    local layer, clip = a:match("^/composition/layers/(%d+)/clips/(%d+)/")
    if layer then n = n + layer + clip end
    for part in a:gmatch("[^/]+") do n = n + #part end
    if a:find("/track/", 1, true) then n = n + 1 end
    if a:find("^/deck/%d+/") then n = n + 1 end
    n = n + select(2, a:gsub("/", "."))
  end
  return n
end
)lua";

constexpr const char* kCsvChunk = R"lua(
local lines = {
  "1,Daft Punk,One More Time,122.8,8B,2000",
  "2,\"Artist, With Comma\",Some Title (Original Mix),128.00,8A,2019",
  "3,Bicep,Glue,130,11A,2017",
  "4,Fred again..,Delilah (pull me out of this),138,4A,2023",
  "5,Ø,Kaukana,124,2A,2015",
}
return function()
  local n = 0
  for _, line in ipairs(lines) do
    local fields = {}
    for field in (line .. ","):gmatch("([^,]*),") do fields[#fields + 1] = field end
    n = n + #fields
    local bpm = line:match(",(%d+%.?%d*),%d+[AB],")
    if bpm then n = n + tonumber(bpm) end
    local id, rest = line:match("^(%d+),(.*)$")
    n = n + tonumber(id) + #rest
  end
  return n
end
)lua";

// Each title is trimmed first, then split at a dash with white space on both sides; "Plain Title"
// has none, so artist is nil and that term adds 0. "A & B - C/D (E Edit)" splits into "A & B" and
// "C/D (E Edit)". select(2, ...) takes the replacement count of gsub, here the number of words put
// in upper case.
constexpr const char* kTitleChunk = R"lua(
local titles = {
  "Artist - Title (Original Mix) [Label]", "  Someone feat. Another - Track Name (Extended Mix)  ",
  "DJ Name - Remixed Thing (Other DJ Remix) [Big Label Records]", "Plain Title",
  "A & B - C/D (E Edit)", "Über Künstler - Straße (Dub)",
}
return function()
  local n = 0
  for _, t in ipairs(titles) do
    local trimmed = t:match("^%s*(.-)%s*$")
    local artist, title = trimmed:match("^(.-)%s+%-%s+(.+)$")
    local clean = trimmed:gsub("%s*%b()", ""):gsub("%s*%b[]", "")
    n = n + #clean + (artist and #artist + #title or 0)
    n = n + select(2, trimmed:gsub("%f[%w]%w+", string.upper))
    n = n + (trimmed:find("remix", 1, true) and 1 or 0) + (trimmed:lower():find("remix") or 0)
  end
  return n
end
)lua";

// Long scans, where the time is the matcher's own: 51 KB of CSV lines.
constexpr const char* kScanChunk = R"lua(
local text = string.rep("12,Artist Name,Some Title (Original Mix),128.00,8A\n", 1000)
return function()
  local n = 0
  for bpm, key in text:gmatch("(%d+%.%d+),(%d+[AB])") do n = n + #bpm + #key end
  n = n + select(2, text:gsub("%s*%b()", ""))
  n = n + (text:find("[^%w%s%p]") or 0) + (text:find("Z+$") or 0)
  return n
end
)lua";

// Only the lengths of the formatted texts are summed, so both states must produce equally long
// output to agree. For i = 8 the clock text is 08:56:44.24, from 8, 56 % 60, 104 % 60 and 24, and
// the title index is 8 % 4 + 1 = 1.
constexpr const char* kFormatChunk = R"lua(
local titles = { "One More Time", "Glue", "Delilah (pull me out of this)", "Kaukana" }
return function()
  local n = 0
  for i = 1, 8 do
    n = n + #string.format("/composition/layers/%d/clips/%d/connect", i, i * 3)
    n = n + #("%.2f"):format(120 + i / 7)
    n = n + #("%02d:%02d:%02d.%02d"):format(i, i * 7 % 60, i * 13 % 60, i * 3)
    n = n + #string.format("%s - %s", "Artist", titles[i % #titles + 1])
    n = n + #("%q"):format(titles[i % #titles + 1])
  end
  return n
end
)lua";

// The 12 words are moved into a new table each round, so the sort starts from the same unsorted
// order every time. Inserting "first" makes 13 entries and remove drops the last, a "the", leaving
// 12. The joined text has 50 letters, 11 spaces and 8 dashes, so a round returns 69 + 12 = 81.
constexpr const char* kTableChunk = R"lua(
local words = {}
for w in ("the quick brown fox jumps over the lazy dog again and again"):gmatch("%a+") do
  words[#words + 1] = w
end
return function()
  local list = table.move(words, 1, #words, 1, {})
  table.sort(list)
  table.insert(list, 1, "first")
  table.remove(list)
  local text = table.concat(list, " ") .. ("-"):rep(8)
  return #text + select("#", table.unpack(list))
end
)lua";

struct Plain
{
    // The caller owns the returned state and has to close it with lua_close.
    static lua_State* open()
    {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        return L;
    }
};

// Compiles the chunk and keeps the function it returns in the registry.
int prepare(lua_State* L, const char* chunk)
{
    // Running the chunk here builds its tables and long strings once, outside the timed loop; only
    // the function it returns is timed later.
    if (luaL_loadstring(L, chunk) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
        // Reading LUA_NOREF back from the registry gives nil, so a chunk that failed here shows up
        // in the loop as a failed call when the driver tries to call f.
        return LUA_NOREF;
    }
    // luaL_ref pops the function, and the registry reference keeps it from being collected between
    // iterations.
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Runs the round function `rounds` times in one call, as a handler might.
constexpr const char* kRounds =
    "local f, rounds = ... local n = 0 for _ = 1, rounds do n = n + f() end return n";
// Shared by both states, so their times compare directly; divide a reported time by 20 for one
// round.
constexpr int kRoundsPerCall = 20;

// Times the chunk through the sandbox's own call, with its budget. Keep the loop in step with
// in_plain_state: the two should differ only in the state and the way it is called.
void in_sandbox(benchmark::State& state, const char* chunk)
{
    auto lua = qm::scripting::LuaState::create().value();
    // Taken before the raw state is touched and held for the whole run. Declared after lua, it is
    // released before the state goes away.
    const auto held = lua->lock();
    lua_State* L = lua->raw();
    const int round = prepare(L, chunk);
    if (!lua->load(kRounds, "rounds")) {
        state.SkipWithError("the driver did not compile");
        return;
    }
    const int driver = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_Number found = 0;
    for (auto _ : state) {
        // Function first, then its arguments in order: the driver receives the round function as f
        // and 20 as rounds.
        lua_rawgeti(L, LUA_REGISTRYINDEX, driver);
        lua_rawgeti(L, LUA_REGISTRYINDEX, round);
        lua_pushinteger(L, kRoundsPerCall);
        // All 20 rounds share one handler budget, so a chunk made much heavier may need fewer
        // rounds per call.
        if (!lua->call(2, 1, qm::scripting::kHandlerBudget)) {
            state.SkipWithError("the call failed");
            // SkipWithError does not leave the loop by itself, and after a failure there is no
            // result to read.
            break;
        }
        found = lua_tonumber(L, -1);
        // Takes the result off again, so the stack is as deep at the start of each iteration as at
        // the first.
        lua_pop(L, 1);
    }
    // The sum from the last call; it should equal the counter of the plain twin, or the two states
    // did different work.
    state.counters["found"] = found;
}

void in_plain_state(benchmark::State& state, const char* chunk)
{
    // Closes the state on every way out, including the early break.
    std::unique_ptr<lua_State, void (*)(lua_State*)> owner(Plain::open(), lua_close);
    lua_State* L = owner.get();
    const int round = prepare(L, chunk);
    luaL_loadstring(L, kRounds);
    const int driver = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_Number found = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, driver);
        lua_rawgeti(L, LUA_REGISTRYINDEX, round);
        lua_pushinteger(L, kRoundsPerCall);
        // No message handler and no budget: this is the bare cost of a protected call.
        if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
            state.SkipWithError("the call failed");
            break;
        }
        found = lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    state.counters["found"] = found;
}

void BM_OscAddressesSandboxed(benchmark::State& state)
{
    in_sandbox(state, kOscChunk);
}
void BM_OscAddressesPlain(benchmark::State& state)
{
    in_plain_state(state, kOscChunk);
}
void BM_CsvLinesSandboxed(benchmark::State& state)
{
    in_sandbox(state, kCsvChunk);
}
void BM_CsvLinesPlain(benchmark::State& state)
{
    in_plain_state(state, kCsvChunk);
}
void BM_TrackTitlesSandboxed(benchmark::State& state)
{
    in_sandbox(state, kTitleChunk);
}
void BM_TrackTitlesPlain(benchmark::State& state)
{
    in_plain_state(state, kTitleChunk);
}
// One round scans the text four times. The gmatch finds 1000 pairs such as 128.00 and 8A, adding 8
// each, and the gsub removes 1000 bracketed parts; the two finds match nothing, so they go through
// the whole text and add 0. A round gives 9000, and found is 180000.
void BM_LongScansSandboxed(benchmark::State& state)
{
    in_sandbox(state, kScanChunk);
}
void BM_LongScansPlain(benchmark::State& state)
{
    in_plain_state(state, kScanChunk);
}
void BM_FormatSandboxed(benchmark::State& state)
{
    in_sandbox(state, kFormatChunk);
}
void BM_FormatPlain(benchmark::State& state)
{
    in_plain_state(state, kFormatChunk);
}
void BM_TableFunctionsSandboxed(benchmark::State& state)
{
    in_sandbox(state, kTableChunk);
}
void BM_TableFunctionsPlain(benchmark::State& state)
{
    in_plain_state(state, kTableChunk);
}
// Registered in pairs, sandboxed then plain, so each comparison stands on neighbouring lines of
// the report. The time is for one call of 20 rounds.
BENCHMARK(BM_OscAddressesSandboxed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OscAddressesPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CsvLinesSandboxed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CsvLinesPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackTitlesSandboxed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackTitlesPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongScansSandboxed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongScansPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormatSandboxed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormatPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableFunctionsSandboxed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableFunctionsPlain)->Unit(benchmark::kMicrosecond);

} // namespace
