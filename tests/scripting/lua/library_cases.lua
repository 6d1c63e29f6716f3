-- Calls of the library functions the sandbox replaces (string.find, match, gmatch, gsub, rep; table.concat,
-- insert, remove, move, unpack, sort; load), each under pcall, written one a line as the call and what it
-- gave. The chunk returns the text: lua_state_test.cpp runs it in the sandboxed state and under lua5.4 and
-- compares the two line by line, the chunk under the same name in both. Only what both give alike is
-- printed: no addresses.
local out = {}

local function show(v, depth)
  local t = type(v)
  if t == "string" then
    return string.format("%q", v)
  elseif t == "number" then
    return math.type(v) .. ":" .. tostring(v)
  elseif t == "table" and (depth or 0) < 2 then
    local parts = {}
    for i = 1, (rawget(v, "n") or rawlen(v)) do parts[#parts + 1] = show(v[i], (depth or 0) + 1) end
    return "{" .. table.concat(parts, ",") .. "}"
  elseif t == "nil" or t == "boolean" then
    return tostring(v)
  end
  return t
end

local function show_all(list, first, last)
  local parts = {}
  for i = first, last do parts[#parts + 1] = show(list[i]) end
  return table.concat(parts, ", ")
end

-- Runs f(...) and writes "label(args) -> ok values" or "label(args) -> error message".
local function run(label, f, ...)
  local args = table.pack(...)
  local result = table.pack(pcall(f, ...))
  local text
  if result[1] then
    text = "ok " .. show_all(result, 2, result.n)
  else
    text = "error " .. tostring(result[2])
  end
  out[#out + 1] = label .. "(" .. show_all(args, 1, args.n) .. ") -> " .. text
end

local function gmatch_all(...)
  local next_match = string.gmatch(...)
  local found = {}
  while #found < 200 do
    local captures = table.pack(next_match())
    if captures.n == 0 or captures[1] == nil then break end
    found[#found + 1] = captures
  end
  return found
end

local subjects = {
  "", "a", "aaa", "abcabc", "hello world", "  trim me  ", "/composition/layers/1/clips/2/connect",
  "/track/3/title", "Artist - Title (Original Mix) [Label]", "a,b,,c", "key = value; other=thing",
  "THE quick Brown fox 123 jumps 4.5", "(foo(bar))baz", "[[x]] [y]", "\0a\0b", "caf\195\169 \226\128\148",
  "%d%%", "x^y$z", "a.b-c+d*e?f", "line1\nline2\r\n\tend", "  ", "12:34:56.78", "THE_END_", "xyxyxxyy",
}

local patterns = {
  "", "a", "^a", "a$", "^$", ".", "..", "%a+", "%A+", "%d+", "%D", "%l+", "%u+", "%s+", "%S+", "%w+",
  "%W+", "%x+", "%p+", "%c", "%g+", "%G", "%P+", "[aeiou]", "[^aeiou]+", "[a-z]+", "[%a_][%w_]*",
  "[%d.]+", "[]]", "[^]]+", "[a-]", "[-a]", "[%]]", "[%-]", "[z-a]", "[%w-]+", "a*", "a+", "a-", "a?",
  ".-", ".*", "(a)", "(a*)", "()a()", "()", "(%w+)=(%w+)", "(%w+)%s*=%s*(%w+)", "^(%w+)", "(.)%1",
  "(%a+).-%1", "%b()", "%b[]", "%bxy", "%b\0\0", "%f[%a]%a+", "%f[%w]%w+%f[%W]", "%f[%S]", "%f[%z]",
  "%f[^%z]", "^%s*(.-)%s*$", "/([^/]+)", "^/(%w+)/(%w+)/(%d+)", "([^,]*)", "(%d+)%.?(%d*)", "%.", "%%",
  "x^y", "z$", "$", "^", "^^", "a$b", "%$", "[$^]", "(()", "((a)(b))", "(a(b(c)))", "%z", "%q", "\0",
  "[\0-a]", "%d%d:%d%d", "(%d+):(%d+):([%d.]+)", "^(.-)%s*%-%s*(.-)%s*%((.-)%)", "%[(.-)%]", "x*y+",
  "[xy]-y", "(x)(y)%2%1", "(x+)%1", ".-$", "^.-", "()(a)()", "%a*()", "[%a%d]+", "[^%s]+", "[%S]",
  "[^%a%s]+", "%-", "a-b", "[a%-z]", "[!-/]+", "%u%l+", "[A-Z][a-z]*",
  -- malformed
  "%", "[a", "[", "[^", "(", ")", "a)", "%1", "(a)%2", "(a%1)", "%0", "%b", "%ba", "%f", "%fx", "[%",
  "[a%", "%f[a", "(a", "((a)", "(()",
  string.rep("(", 33) .. "a" .. string.rep(")", 33), string.rep("()", 32), string.rep("()", 33),
}

for _, s in ipairs(subjects) do
  for _, p in ipairs(patterns) do
    run("find", string.find, s, p)
    run("match", string.match, s, p)
    run("gmatch", gmatch_all, s, p)
    run("gsub", string.gsub, s, p, "<%0>")
  end
end

-- find's and match's init and plain, gmatch's init.
local inits = { 0, 1, 2, 3, -1, -2, -3, -100, 4, 5, 100, math.mininteger, math.maxinteger }
for _, s in ipairs({ "", "abc", "a.b.c", "hello world" }) do
  for _, p in ipairs({ "", ".", "b", "%.", "^.", "l+", "()", "$", "(.)$" }) do
    for _, init in ipairs(inits) do
      run("find", string.find, s, p, init)
      run("find plain", string.find, s, p, init, true)
      run("match", string.match, s, p, init)
      run("gmatch", gmatch_all, s, p, init)
    end
  end
end

-- gsub's replacements and counts.
local replacements = {
  "%0", "%1", "[%1]", "%2-%1", "%%", "x", "", "%", "%9", "%x", "a%", "%%%1%%", "%1%1%1", 42, 1.5,
  { hello = "HI", world = 7, a = false, b = true }, function(a, b) return b or a end,
  function() return nil end, function() return false end, function(a) return a:upper() end,
  function() return {} end, function(a) return #a end, true, nil,
}
for _, s in ipairs({ "hello world", "a b c", "", "x=1, y=22", "/a/b/c", "aaa" }) do
  for _, p in ipairs({ "%w+", "(%w+)", "(%w)(%w*)", "", "a*", "()", "^%w+", "%s*", "(x)=(%d+)", "[^/]*" }) do
    for _, r in ipairs(replacements) do
      run("gsub", string.gsub, s, p, r)
    end
    for _, n in ipairs({ 0, 1, 2, -1, 2.0, 100 }) do
      run("gsub n", string.gsub, s, p, "<%0>", n)
    end
  end
end
run("gsub n", string.gsub, "abc", ".", "x", 1.5)
run("gsub n", string.gsub, "abc", ".", true, "x")
run("gsub", string.gsub, "abc", ".", {}, nil)
run("gsub metatable", string.gsub, "abc", "%w", setmetatable({}, { __index = function(_, k) return k .. k end }))

-- Numbers where strings are expected, and arguments of the wrong type.
run("find", string.find, 12345, 3)
run("find", string.find, 12345, "3", 2.0)
run("find", string.find, 1.5, "%.")
run("match", string.match, 2 ^ 53, "%d+")
run("gsub", string.gsub, 123, 2, 9)
run("find", string.find, nil, "a")
run("find", string.find, "a", nil)
run("find", string.find, "a", "a", "x")
run("find", string.find, "a", "a", 1.5)
run("match", string.match, {}, "a")
run("gmatch", string.gmatch, "a")
run("gmatch", gmatch_all, "a", "a", "x")
run("gsub", string.gsub, "a")
run("gsub", string.gsub, "a", "a")
run("method find", function() return ("hello"):find("l+") end)
run("method gsub", function() return ("hello"):gsub("l", { l = "L" }) end)
run("method match", function() return ("key=val"):match("(%w+)=(%w+)") end)

-- Patterns near the recursion limit.
for _, n in ipairs({ 150, 199, 200, 201, 250 }) do
  local subject = string.rep("a", 300)
  run("depth a-", string.match, subject, string.rep("a-", n) .. "$")
  run("depth a?", string.find, subject, string.rep("a?", n))
  run("depth a*", string.match, subject, string.rep("a*", n) .. "$")
  run("depth (a)", string.find, subject, string.rep("(a)", math.min(n, 40)))
end

-- Random patterns against random subjects: a fixed generator, so both interpreters see the same ones.
local seed = 12345
local function random(n)
  seed = (seed * 1103515245 + 12345) % 2147483648
  return seed % n + 1
end
local tokens = { "a", "b", ".", "%a", "%d", "[ab]", "[^a]", "*", "+", "-", "?", "(", ")", "()", "%1", "%2",
  "%b()", "%f[a]", "%f[%s]", "^", "$", "%", "[", "]", "1", " ", "[a-c]", "%s", "%w*", "(a)", ".-" }
local letters = { "a", "b", "c", "(", ")", "1", " ", "]" }
for _ = 1, 3000 do
  local pattern = {}
  for i = 1, random(8) - 1 do pattern[i] = tokens[random(#tokens)] end
  local subject = {}
  for i = 1, random(13) - 1 do subject[i] = letters[random(#letters)] end
  local p, s = table.concat(pattern), table.concat(subject)
  run("find", string.find, s, p)
  run("match", string.match, s, p, random(4) - 2)
  run("gmatch", gmatch_all, s, p)
  run("gsub", string.gsub, s, p, "[%0]")
end

-- string.rep (an empty piece with a huge count is among the hostile scripts: lua5.4 never returns)
for _, args in ipairs({
  { "ab", 3 }, { "ab", 3, "," }, { "", 5, "x" }, { "x", 0 }, { "x", -1 }, { "x", 1, "sep" }, { "", 0, "" },
  { "", 10 }, { "x", 2.0 }, { 1.5, 2 }, { "x", 2.5 }, { "x", "3" }, { "x" }, { nil, 2, n = 2 }, { "x", 2, nil, n = 3 },
  { "x", 2 ^ 40 }, { "xy", math.maxinteger }, { "", math.maxinteger, "s" },
  { "abc", 7, "--" }, { "\0", 3, "\0" }, { "x", math.mininteger },
}) do
  run("rep", string.rep, table.unpack(args, 1, args.n or #args))
end
run("method rep", function() return ("ab"):rep(3, "|") end)
run("rep long", function()
  local r = string.rep("abc", 1001, "-")
  return #r, r:sub(1, 9), r:sub(-9), select(2, r:gsub("abc", "")), select(2, r:gsub("-", ""))
end)
for _, n in ipairs({ 2, 3, 5, 8, 13, 100, 1023, 1024, 1025 }) do
  run("rep n", function() local r = string.rep("xy", n, "z") return #r, r == ("xyz"):rep(n - 1) .. "xy" end)
end


-- string.format: small calls go to the library's own in one piece, large ones (long formats, many
-- conversions, long strings under %q) in pieces.
local format_values = {
  0, 1, -1, 255, 65, 3.0, 1.5, -0.0, 1e308, -1e-308, math.huge, -math.huge, math.maxinteger, math.mininteger,
  2 ^ 63, "12", "0x10", "x", "", "a\0b", true, false,
  setmetatable({}, { __tostring = function() return "T" end }),
  setmetatable({}, { __tostring = function() return 42 end }),
  n = 24,
}
local modifiers = { "", "-", "+", " ", "#", "0", "5", "05", "-5", ".3", "5.3", "99", "100", ".99", ".100", "-05",
  "+ ", "--", "00", "##", "-+ #0", ".", "5." }
local function in_lua(...)
  local text = string.format(...)
  return text
end
for conversion in ("cdiouxXaAeEfFgGqsn"):gmatch(".") do
  for _, modifier in ipairs(modifiers) do
    for i = 1, format_values.n do
      run("format", string.format, "%" .. modifier .. conversion, format_values[i])
    end
  end
end
run("format p", string.format, "%p|%5p|%-5p", 1, nil, true)
run("format", string.format, "%")
run("format", string.format, "%d")
run("format", string.format, "%d %d", 1)
run("format", string.format, "%5")
run("format", string.format, "%5%d", 1)
run("format", string.format, "100%%")
run("format", string.format, "%y", 1)
run("format", string.format, nil)
run("format", string.format, 12)
run("format", string.format, "%s %s", 1)
run("format", string.format, "%10.100f", 1)
run("format in lua", in_lua, "%d", "x")
run("format in lua", in_lua, "%10.100f", 1)
run("format in lua", in_lua, "%5q", "x")
run("format in lua", in_lua, "%d %s", 1)
run("format method", function() local text = ("%d|%s"):format("x") return text end)
run("format method", function() local text = ("%d|%s"):format(1) return text end)
run("format __tostring", in_lua, "%s", setmetatable({}, { __tostring = function() error("boom") end }))
run("format __tostring", in_lua, "%s", setmetatable({}, { __tostring = function() error("boom", 0) end }))
local all_bytes = {}
for c = 0, 255 do all_bytes[#all_bytes + 1] = string.char(c) .. string.char(c) .. "7" .. string.char(c) end
all_bytes = table.concat(all_bytes)
run("format q bytes", string.format, "%q", all_bytes)
run("format q long", string.format, "%q", string.rep(all_bytes, 8))
run("format q long twice", string.format, "<%q|%q>", string.rep(all_bytes, 8), string.rep("\0001\n", 3000))
run("format q long and more", string.format, "%d %q %s %5.1f %q", 7, string.rep(all_bytes, 8), "s", 2.25, 1 / 3)
run("format q values", string.format, "%q %q %q %q %q %q %q %q", 1, 1.5, math.huge, -math.huge, math.mininteger,
  2 ^ 63, true, nil)
run("format q no literal", string.format, "%q", {})
local specs = {
  { "%d", 7 }, { "%-5d", -3 }, { "%+d", 4 }, { "% d", 5 }, { "%05d", 6 }, { "%.3d", 8 }, { "%5.3d", 9 },
  { "%x", 255 }, { "%#x", 255 }, { "%-8X", 3 }, { "%08o", 8 }, { "%s", "str" }, { "%-6s", "ab" },
  { "%5s", 1.5 }, { "%.2s", "abcdef" }, { "%g", 1 / 3 }, { "%+g", 2.5 }, { "%#g", 1.0 }, { "%010.3g", 1e10 },
  { "%-12.5e", 123.456 }, { "%q", "q\n\0" }, { "%q", 1.5 }, { "%q", math.mininteger }, { "%c", 65 },
  { "%-3c", 66 }, { "%.2f", 2 / 3 }, { "%8.3f", -1.25 }, { "%-+10.1f", 9.99 }, { "%a", 1.0 }, { "%5i", 12 },
  { "%u", 3 }, { "%s", true }, { "%s", nil },
}
local many, many_values = {}, { n = 0 }
for i = 1, 300 do
  local spec = specs[i % #specs + 1]
  many[#many + 1] = "<" .. spec[1] .. ">%%"
  many_values.n = many_values.n + 1
  many_values[many_values.n] = spec[2]
end
many = table.concat(many)
run("format many", string.format, many, table.unpack(many_values, 1, many_values.n))
run("format many short", string.format, many, table.unpack(many_values, 1, 150))
run("format many mixed", string.format, "%s" .. string.rep("%q", 100), "x", table.unpack(many_values, 1, 100))
many_values[200] = {}
run("format many bad", string.format, many, table.unpack(many_values, 1, many_values.n))
run("format many in lua", in_lua, many, table.unpack(many_values, 1, many_values.n))
run("format long literal", string.format, string.rep("ab%%", 30000) .. "%d" .. string.rep("c", 70000), 5)
run("format long malformed", string.format, string.rep("%d", 100) .. "%5%d", table.unpack(many_values, 1, 101))
run("format long invalid", string.format, string.rep("%d", 100) .. "%10.100f", table.unpack(many_values, 1, 101))

-- table.concat
for _, args in ipairs({
  { { 1, 2, 3 } }, { { 1, 2, 3 }, ", " }, { { "a", "b", "c" }, "-", 2 }, { { "a", "b", "c" }, "-", 2, 3 },
  { { "a", "b", "c" }, "-", 3, 2 }, { {} }, { {}, "x", 1, 0 }, { { 1, {}, 3 } }, { { 1, nil, 3, n = 3 }, "", 1, 3 },
  { { 1.5, 2, "x" }, " " }, { "abc" }, { {}, {} }, { { 1 }, "", "x" }, { n = 1 }, { { "a" }, "", 1, 2 }, { { "a", "b" }, nil, 2, n = 3 },
  { { "a", "b" }, 5 },
}) do
  run("concat", table.concat, table.unpack(args, 1, args.n or #args))
end
run("concat __index", table.concat, setmetatable({}, { __index = function(_, i) return "v" .. i end }), ",", 1, 4)
run("concat __len", table.concat, setmetatable({ "a", "b", "c" }, { __len = function() return 2 end }))
run("concat __len float", table.concat, setmetatable({}, { __len = function() return 1.5 end }), "", 1, 2)

-- table.insert and table.remove
local function after(f, t, ...)
  local results = table.pack(f(t, ...))
  results[results.n + 1] = t
  results.n = results.n + 1
  return table.unpack(results, 1, results.n)
end
for _, args in ipairs({
  { { 1, 2, 3 }, 4 }, { { 1, 2, 3 }, 1, 0 }, { { 1, 2, 3 }, 4, 9 }, { { 1, 2, 3 }, 5, 9 }, { { 1, 2, 3 }, 0, 9 },
  { { 1, 2, 3 }, -1, 9 }, { {}, 1, 9 }, { {}, 2, 9 }, { { 1 } }, { { 1 }, 1, 2, 3 }, { { 1 }, "x", 2 },
  { { 1 }, 1.5, 2 },
}) do
  run("insert", after, table.insert, table.unpack(args, 1, args.n or #args))
end
run("insert", table.insert, 1, 2)
run("insert", table.insert, "abc", 2)
for _, args in ipairs({
  { { 1, 2, 3 } }, { { 1, 2, 3 }, 1 }, { { 1, 2, 3 }, 3 }, { { 1, 2, 3 }, 4 }, { { 1, 2, 3 }, 5 },
  { { 1, 2, 3 }, 0 }, { {} }, { {}, 0 }, { {}, 1 }, { {}, 2 }, { {}, -1 }, { { 1, 2 }, "x" },
}) do
  run("remove", after, table.remove, table.unpack(args, 1, args.n or #args))
end
run("remove", table.remove, nil)

-- table.move
for _, args in ipairs({
  { { 1, 2, 3 }, 1, 3, 2 }, { { 1, 2, 3 }, 2, 3, 1 }, { { 1, 2, 3 }, 1, 3, 1, {} }, { { 1, 2, 3 }, 1, 3, 3, { 9 } },
  { { 1, 2, 3 }, 3, 1, 1 }, { { 1, 2, 3 }, 1, 0, 5 }, { { 1, 2, 3 }, -1, 1, 1 }, { {}, -1, math.maxinteger, 1 },
  { {}, 1, 3, math.maxinteger }, { {}, math.mininteger, -1, 1 }, { "abc", 1, 3, 1, {} }, { {}, 1, 3, 1, "abc" },
  { {}, "x", 1, 1 }, { {}, 1, 2 }, { 1, 1, 1, 1 }, { { 1, 2, 3 }, 1, 3, 2, nil, n = 5 },
}) do
  run("move", table.move, table.unpack(args, 1, args.n or #args))
end
local shared = { 1, 2, 3, 4, 5 }
run("move overlap", table.move, shared, 1, 4, 2)
run("move overlap", table.move, shared, 2, 5, 1)

-- table.unpack
for _, args in ipairs({
  { { 1, 2, 3 } }, { { 1, 2, 3 }, 2 }, { { 1, 2, 3 }, 2, 5 }, { { 1, 2, 3 }, 3, 2 }, { { 1, 2, 3 }, -1, 1 },
  { {}, 1, 1e8 }, { {}, math.mininteger, math.maxinteger }, { "abc" }, { 1 }, { {}, "x" }, { {}, 1, 1.5 },
  { { 1, 2 }, nil, 2, n = 3 }, { { 1, 2 }, 1, nil, n = 3 }, { {}, math.maxinteger, math.maxinteger },
}) do
  run("unpack", table.unpack, table.unpack(args, 1, args.n or #args))
end
run("unpack __index", table.unpack, setmetatable({}, { __index = function(_, i) return i * 2 end }), 1, 5)

-- table.sort, on distinct keys so that the order is the same whatever the algorithm
local function sorted(t, ...)
  table.sort(t, ...)
  return t
end
for _, args in ipairs({
  { { 3, 1, 2 } }, { { "b", "a", "c" } }, { { 3, 1, 2 }, function(a, b) return a > b end }, { {} }, { { 1 } },
  { { 1, "x" } }, { { 3, 1, 2 }, 3 }, { "abc" }, { { 5, 3, 1, 4, 2 }, math.max }, { { 2, 1 }, rawequal },
  { { 3.5, 1, -2, 2 ^ 60, -math.huge } },
}) do
  run("sort", sorted, table.unpack(args, 1, args.n or #args))
end
local big = {}
for i = 1, 3000 do big[i] = (i * 7919) % 3001 end
run("sort big", function() table.sort(big) return big[1], big[1500], big[3000] end)
run("sort big desc", function() table.sort(big, function(a, b) return a > b end) return big[1], big[3000] end)
local strings = {}
for i = 1, 2000 do strings[i] = string.rep("k", 100) .. ((i * 7919) % 2003) end
run("sort long strings", function() table.sort(strings) return strings[1], strings[2000] end)
run("sort invalid order", table.sort, { 5, 4, 3, 2, 1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 },
  function() return true end)
run("sort __len", table.sort, setmetatable({}, { __len = function() return 2 ^ 40 end }))
run("sort __lt", function()
  local mt = { __lt = function(a, b) return a.v < b.v end }
  local t = {}
  for i = 1, 20 do t[i] = setmetatable({ v = (i * 7) % 20 }, mt) end
  table.sort(t)
  return t[1].v, t[20].v
end)

-- load (a mode without 't' is left out: the sandbox loads text whatever the mode says)
local function call_loaded(...)
  local f, err = load(...)
  if not f then return nil, err end
  return pcall(f)
end
for _, args in ipairs({
  { "return 1 + 1" }, { "return ..." }, { "x x" }, { "return x", "chunk", "t", { x = 7 } },
  { "return x", "=named" }, { "error('boom')" }, { "error('boom')", "=named" }, { "error('boom')", "@file.lua" },
  { "return 1", nil, nil, nil, n = 4 }, { "return _ENV", nil, nil, nil, n = 4 }, { "return _ENV ~= nil" }, { "for" }, { "\"unfinished" }, { "" },
  { 42 }, { "return 1", 5 }, { {} }, { n = 1 }, { "return 2", nil, {}, n = 3 },
  { "goto nowhere" }, { string.rep("(", 300) .. "1" .. string.rep(")", 300) },
}) do
  run("load", call_loaded, table.unpack(args, 1, args.n or #args))
end
local function reader(pieces)
  local i = 0
  return function()
    i = i + 1
    return pieces[i]
  end
end
run("load reader", call_loaded, reader({ "return ", "1 ", "+ 2" }))
run("load reader", call_loaded, reader({ "return ", "", "+ 2" }))
run("load reader", call_loaded, reader({ "return ", 4, "" }))
run("load reader", call_loaded, reader({ "return ", {} }))
run("load reader", call_loaded, reader({ string.rep(" ", 5000), "return 5" }))
run("load reader", call_loaded, reader({ "return 1" }), "=reader")
run("load reader", call_loaded, function() error("reader broke") end)
run("load long", call_loaded, "return " .. string.rep("1 + ", 3000) .. "1")

return table.concat(out, "\n") .. "\n"
