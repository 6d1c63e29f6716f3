--[[
disguise: transport control of a disguise (d3) server over OSC, at the addresses of its OSC
transport's defaults.

In disguise, add an OSC device that listens on a port, and an OSC transport
("Transport Manager > OSC") that uses it. Then set the target once, for example in the
global script; until then every call fails.

  disguise.setTarget("192.168.1.60", 7401)
  disguise.play()
  disguise.cue(1.2)              -- cue tag 1.2
  disguise.track("Opening")      -- by track name
  disguise.brightness(0.8)
]]

local disguise = { host = nil, port = nil }

local function send(command, ...)
  if disguise.host == nil then
    error("disguise: call disguise.setTarget(host, port) first", 3)
  end
  sendOSCDest(disguise.host, disguise.port, "/d3/showcontrol/" .. command, ...)
end

local function level(name, value)
  if type(value) ~= "number" or not (value >= 0 and value <= 1) then
    error(string.format("disguise: %s must be 0-1, got %s", name, tostring(value)), 3)
  end
  return value + 0.0
end

function disguise.setTarget(host, port)
  disguise.host = host
  disguise.port = port
end

function disguise.send(command, ...)
  send(command, ...)
end

function disguise.play() send("play") end
function disguise.playSection() send("playsection") end
function disguise.loop() send("loop") end
function disguise.stop() send("stop") end
function disguise.returnToStart() send("returntostart") end
function disguise.nextSection() send("nextsection") end
function disguise.previousSection() send("previoussection") end
function disguise.nextTrack() send("nexttrack") end
function disguise.previousTrack() send("previoustrack") end
function disguise.fadeUp() send("fadeup") end
function disguise.fadeDown() send("fadedown") end
function disguise.hold() send("hold") end

function disguise.cue(tag)
  send("cue", tostring(tag))
end

function disguise.track(name)
  send("trackname", tostring(name))
end

function disguise.trackId(id)
  send("trackid", tostring(id))
end

function disguise.volume(value)
  value = level("volume", value)
  send("volume", value)
end

function disguise.brightness(value)
  value = level("brightness", value)
  send("brightness", value)
end

function disguise.bpm(value)
  send("bpm", value + 0.0)
end

return disguise
