--[[
ma: grandMA3 consoles over OSC, one console command line per call.

On the console, add an entry under "Menu > In & Out > OSC" with this computer's address, a
port, the prefix "gma3" and both receive options switched on, so that commands arrive on
"/gma3/cmd". (grandMA2 has no OSC.) Set the target once, for example in the global script;
until then every call fails.

  ma.setTarget("192.168.1.70", 8000)
  ma.go(3)                       -- Go+ Sequence 3
  ma.gotoCue(3, 5)               -- Goto Cue 5 Sequence 3
  ma.cmd("Go+ Executor 201")

Each function sends one command line; ma.cmd sends anything else.
]]

local ma = { host = nil, port = nil, address = "/gma3/cmd" }

local function number(name, value)
  if type(value) ~= "number" then
    error(string.format("ma: %s must be a number, got %s", name, tostring(value)), 3)
  end
  return value
end

local function reference(name, value)
  if type(value) == "number" then
    if value % 1 ~= 0 then
      error(string.format("ma: %s must be a whole number, got %s", name, tostring(value)), 3)
    end
    return tostring(math.floor(value))
  end
  if type(value) == "string" and string.match(value, "^%d+[%.%d]*$") then
    return value
  end
  error(string.format('ma: %s must be a number like 3 or "1.201", got %s', name, tostring(value)), 3)
end

function ma.setTarget(host, port, address)
  ma.host = host
  ma.port = port
  ma.address = address or "/gma3/cmd"
end

function ma.cmd(command)
  if ma.host == nil or ma.port == nil then
    error("ma: call ma.setTarget(host, port) first", 2)
  end
  sendOSCDest(ma.host, ma.port, ma.address, tostring(command))
end

function ma.go(seq)
  seq = reference("sequence", seq)
  ma.cmd("Go+ Sequence " .. seq)
end

function ma.goBack(seq)
  seq = reference("sequence", seq)
  ma.cmd("Go- Sequence " .. seq)
end

function ma.gotoCue(seq, cue)
  cue = number("cue", cue)
  seq = reference("sequence", seq)
  ma.cmd(string.format("Goto Cue %s Sequence %s", tostring(cue), seq))
end

function ma.off(seq)
  seq = reference("sequence", seq)
  ma.cmd("Off Sequence " .. seq)
end

function ma.goExecutor(exec)
  exec = reference("executor", exec)
  ma.cmd("Go+ Executor " .. exec)
end

function ma.offExecutor(exec)
  exec = reference("executor", exec)
  ma.cmd("Off Executor " .. exec)
end

function ma.fader(exec, percent)
  percent = number("percent", percent)
  if not (percent >= 0 and percent <= 100) then
    error(string.format("ma: percent must be 0-100, got %s", tostring(percent)), 2)
  end
  exec = reference("executor", exec)
  ma.cmd(string.format("FaderMaster Executor %s At %s", exec, tostring(percent)))
end

function ma.macro(n)
  n = reference("macro", n)
  ma.cmd("Go+ Macro " .. n)
end

function ma.page(n)
  n = reference("page", n)
  ma.cmd("Page " .. n)
end

function ma.speedMaster(n, bpm)
  n = reference("speed master", n)
  bpm = number("bpm", bpm)
  ma.cmd(string.format("Master 3.%s At BPM %.2f", n, bpm))
end

return ma
