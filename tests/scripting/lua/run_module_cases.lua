-- Runs module_cases.lua under the stock Lua interpreter: lua5.4 run_module_cases.lua <module folder> <cases>.
-- Each module is loaded from its file under the chunk name the program gives it.
local module_dir, cases_file = arg[1], arg[2]
for _, name in ipairs({ "resolume", "disguise", "ma" }) do
  local file = assert(io.open(module_dir .. "/" .. name .. ".lua", "rb"))
  local source = file:read("a")
  file:close()
  _G[name] = assert(load(source, "=" .. name .. ".lua"))()
end
local failures = dofile(cases_file)()
for _, failure in ipairs(failures) do
  io.stderr:write(failure, "\n")
end
print(#failures .. " failures")
os.exit(#failures == 0 and 0 or 1)
