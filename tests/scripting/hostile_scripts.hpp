// Scripts that try to outrun the budget or the memory cap inside one C call of the libraries (and a few
// that try it in Lua itself), with what each must end with. Shared by the state's tests and the event
// thread's (as cue scripts and onBeat handlers).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm::test {

// One case in two stages. `setup` and `source` are separate chunks, so whatever the second needs
// from the first must be a global; a local would be gone by then. Since `source` is also used as a
// function body, it must be valid Lua in both places.
struct HostileScript
{
    const char* name;
    // Run first with the load budget, as a global script would: builds what `source` works on (globals).
    const char* setup;
    // A chunk body (also the body of an onBeat handler); may return one value.
    const char* source;
    // "budget", "memory", "too large" (string.rep past what any string holds), or the value returned,
    // several allowed with '|' between them.
    const char* expected;
};

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference and pointers to its strings. C++ makes that first build happen once even when threads
// race for it.
inline const std::vector<HostileScript>& hostile_scripts()
{
    // Most pattern cases search a run of a's for a 'b' that is not there, so the matcher tries
    // every way of sharing the run between the repeated items. Cases with pcall, xpcall or a
    // coroutine check that the budget error still ends the script when Lua code could catch or
    // hold it. Two limits joined with '|' mean that either may be reached first. The %q case may
    // also finish: ten million control bytes at two characters each, plus two quotes, make
    // 20000002. The 'ab' case asks for 2 * 40 * 2^20 = 83886080 bytes, past the memory cap.
    static const std::vector<HostileScript> scripts{
        // string.rep
        {"rep of an empty piece a quadrillion times", "", "return string.rep('', 1e15)", ""},
        {"rep of empty pieces and separators, method form", "",
         "return #(''):rep(1e15) .. #('').rep('', math.maxinteger, '') .. ('x'):rep(0)", "00"},
        {"rep past any size", "", "return string.rep('x', 1e15)", "too large"},
        {"rep of empty pieces with a separator past any size", "", "return string.rep('', 2^40, ',')",
         "too large"},
        {"rep past the memory cap", "", "return #string.rep('ab', 40 * 2^20)", "memory"},
        // the pattern functions
        {"find backtracking on 200 characters", "",
         "return string.find(string.rep('a', 200), string.rep('a-', 4) .. 'b')", "budget"},
        {"find backtracking on 40,000 characters", "",
         "return string.find(string.rep('a', 40000), string.rep('a-', 4) .. 'b')", "budget"},
        {"match with greedy items", "",
         "return string.match(string.rep('a', 40000), string.rep('a*', 6) .. 'b')", "budget"},
        {"gmatch loop", "", "for w in string.gmatch(string.rep('a', 40000), 'a-a-a-a-b') do end", "budget"},
        {"gsub backtracking", "", "return string.gsub(string.rep('a', 40000), 'a-a-a-a-b', '')", "budget"},
        {"gsub of empty matches with a long replacement", "",
         "return #string.gsub(string.rep('a', 2e6), '', string.rep('%0', 4000))", "budget"},
        {"gsub with a C function replacement", "", "return #string.gsub(string.rep('a', 1e7), '', tostring)",
         "budget"},
        {"balance from every start", "", "return string.find(string.rep('(', 2e5), '%b()')", "budget"},
        {"back-reference", "", "return string.find(string.rep('a', 40000), '(a*)%1b')", "budget"},
        {"plain find of a long near-miss", "",
         "return string.find(string.rep('a', 4e6), string.rep('a', 16000) .. 'b', 1, true)", "budget"},
        {"a pattern inside a gsub function", "",
         "return string.gsub(string.rep('a', 1000), 'a', function() "
         "return string.find(string.rep('a', 200), string.rep('a-', 4) .. 'b') end)",
         "budget"},
        {"pcall swallowing a pattern's budget error", "",
         "while true do pcall(string.find, string.rep('a', 300), string.rep('a-', 4) .. 'b') end", "budget"},
        {"a pattern in a coroutine", "",
         "return coroutine.wrap(function() "
         "return string.find(string.rep('a', 40000), string.rep('a-', 4) .. 'b') end)()",
         "budget"},
        {"a pattern in an xpcall handler", "",
         "xpcall(function() while true do end end, function() "
         "return string.find(string.rep('a', 40000), string.rep('a-', 4) .. 'b') end)",
         "budget"},
        // string.format
        {"format of %q over ten million control bytes", "",
         "return #string.format('%q', string.rep('\\1', 10e6))", "budget|memory|20000002"},
        {"format of a million conversions", "thirds = {} for i = 1, 999000 do thirds[i] = i / 3 end",
         "return #string.format(string.rep('%5.2f', 999000), table.unpack(thirds))", "budget"},
        // the table functions
        {"concat of empty strings from a C __index", "",
         "return #table.concat(setmetatable({}, {__index = table.concat}), '', 1, 1e15)", "budget"},
        {"concat of numbers from a C __index", "",
         "return #table.concat(setmetatable({}, {__index = rawlen}), '', 1, 1e15)", "budget|memory"},
        {"insert below a huge __len", "",
         "table.insert(setmetatable({}, {__len = function() return 1e15 end}), 1, 'x')", "budget"},
        {"remove below a huge __len", "",
         "return table.remove(setmetatable({}, {__len = function() return 1e15 end}), 1)", "budget"},
        {"move of a huge range", "", "return table.move({}, 1, 1e15, 2)", "budget"},
        {"unpack of a million values from a C __index", "",
         "return select('#', table.unpack(setmetatable({}, {__index = tostring}), 1, 999000))",
         "budget|999000"},
        {"sort of a huge __len with C metamethods", "",
         "table.sort(setmetatable({}, {__len = function() return 2^31 - 2 end, __index = rawlen, "
         "__newindex = rawequal}))",
         "budget"},
        {"sort with a C order function", "ordered = {} for i = 1, 1e6 do ordered[i] = i end",
         "table.sort(ordered, rawequal)", "budget"},
        {"sort of many references to one long string",
         "long = {} local s = string.rep('a', 2^20) for i = 1, 3000 do long[i] = s end", "table.sort(long)",
         "budget"},
        {"sort of two million numbers",
         "numbers = {} for i = 1, 2e6 do numbers[i] = (i * 7919) % 2000003 end", "table.sort(numbers)",
         "budget"},
        // load
        {"load of a text the compiler takes quadratic time over", "",
         "return load('return ' .. string.rep('a', 2e5, ' or '))", "budget"},
        {"load of such a text in one piece from a reader", "",
         "local text, done = 'return ' .. string.rep('a', 2e5, ' or '), false "
         "return load(function() if done then return nil end done = true return text end)",
         "budget"},
        {"load of interleaved gotos and labels", "",
         "local t = {} for i = 1, 30000 do t[i] = 'goto e ::l' .. i .. '::' end "
         "return load(table.concat(t, ' ') .. ' ::e::')",
         "budget"},
        // loops of instructions each costing milliseconds: the hook checks more often when instructions
        // are slow
        {"a loop of upper on a long string", "long_text = string.rep('a', 20e6)",
         "while true do local upper = long_text:upper() end", "budget"},
        {"a loop of long-string comparisons", "long_a, long_b = string.rep('x', 15e6), string.rep('x', 15e6)",
         "while true do local less = long_a < long_b end", "budget"},
        {"a loop of long-string equality", "long_a, long_b = string.rep('x', 15e6), string.rep('x', 15e6)",
         "while true do local same = long_a == long_b end", "budget"},
        {"a loop of long-string concatenations", "long_text = string.rep('a', 15e6)",
         "while true do local more = long_text .. 'x' end", "budget"},
        // in Lua itself, contained by the instruction hook and the allocator
        {"endless loop", "", "while true do end", "budget"},
        {"pcall loop", "", "while true do pcall(function() while true do end end) end", "budget"},
        {"endless coroutine", "", "coroutine.wrap(function() while true do end end)()", "budget"},
        {"table of strings past the memory cap", "",
         "local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 4096) .. i end", "memory|budget"},
        {"doubling string", "", "local s = 'x' while true do s = s .. s end", "memory|budget"},
    };
    // Callers get the list itself and not a copy, hence the const reference.
    return scripts;
}

// Whether a script's error (or its value, when it ran) is one `expected` allows.
inline bool hostile_outcome_allowed(std::string_view expected, const std::string& error,
                                    const std::string& value)
{
    // A view that shrinks from the front as choices are used up; the caller's text must outlive
    // the call but is not changed.
    std::string_view rest = expected;
    // Runs at least once even for an empty `expected`. That is what lets "" mean a script that
    // succeeds and returns an empty value, as in the first case of the table.
    for (;;) {
        const std::size_t bar = rest.find('|');
        // When no bar is left, `bar` is npos and substr takes everything that remains, so the last
        // choice needs no special handling.
        const std::string_view choice = rest.substr(0, bar);
        // The three words are looked for inside the error, because Lua may put a position before
        // the text and a traceback after it. Any other choice must equal the value exactly, and
        // only when there was no error. With "budget|memory|20000002", an empty error and the
        // value 20000002, the first two choices find nothing and the third matches. A script that
        // merely returns the word "budget" is not accepted, since that choice looks at the error
        // alone.
        if (choice == "budget"      ? error.find("script exceeded its time budget") != std::string::npos
            : choice == "memory"    ? error.find("not enough memory") != std::string::npos
            : choice == "too large" ? error.find("resulting string too large") != std::string::npos
                                    : error.empty() && value == choice) {
            // One matching choice is enough; the order of the choices does not affect the answer.
            return true;
        }
        // Tested before the removal below: with npos, bar + 1 would wrap to 0, nothing would be
        // removed, and the loop would never end.
        if (bar == std::string_view::npos) {
            return false;
        }
        // Drops the choice and its bar. For "memory|budget" the bar is at 6, so 7 characters go
        // and "budget" is left for the next round.
        rest.remove_prefix(bar + 1);
    }
}

} // namespace qm::test
