--[[
resolume: Resolume Arena and Avenue over OSC.

In Resolume, switch on OSC input under "Preferences > OSC > OSC Input" (port 7000 by
default). Layers, clips and columns count from 1, as they do in Resolume.

Messages go to 127.0.0.1 port 7000 until you set another target, for example once in the
global script:

  resolume.setTarget("192.168.1.50", 7000)  -- Resolume on another machine
  resolume.triggerClip(2, 5)                -- layer 2, clip 5
  resolume.triggerColumn(3)
  resolume.layerOpacity(1, 0.5)

For tempo, turn on Ableton Link in both programs rather than sending the BPM.
]]

local resolume = { host = "127.0.0.1", port = 7000 }

local function whole_from_1(name, value)
  if type(value) ~= "number" or not (value >= 1) or value % 1 ~= 0 then
    error(string.format("resolume: %s must be a whole number from 1, got %s", name, tostring(value)), 3)
  end
  return math.floor(value)
end

local function level(name, value)
  if type(value) ~= "number" or not (value >= 0 and value <= 1) then
    error(string.format("resolume: %s must be 0-1, got %s", name, tostring(value)), 3)
  end
  return value + 0.0
end

function resolume.send(address, ...)
  sendOSCDest(resolume.host, resolume.port, address, ...)
end

function resolume.setTarget(host, port)
  resolume.host = host
  resolume.port = port or 7000
end

function resolume.triggerClip(layer, clip)
  layer = whole_from_1("layer", layer)
  clip = whole_from_1("clip", clip)
  resolume.send(string.format("/composition/layers/%d/clips/%d/connect", layer, clip), 1)
end

function resolume.selectClip(layer, clip)
  layer = whole_from_1("layer", layer)
  clip = whole_from_1("clip", clip)
  resolume.send(string.format("/composition/layers/%d/clips/%d/select", layer, clip), 1)
end

function resolume.triggerColumn(column)
  column = whole_from_1("column", column)
  resolume.send(string.format("/composition/columns/%d/connect", column), 1)
end

function resolume.clearLayer(layer)
  layer = whole_from_1("layer", layer)
  resolume.send(string.format("/composition/layers/%d/clear", layer), 1)
end

function resolume.clearAll()
  resolume.send("/composition/disconnectall", 1)
end

function resolume.layerOpacity(layer, value)
  layer = whole_from_1("layer", layer)
  value = level("opacity", value)
  resolume.send(string.format("/composition/layers/%d/video/opacity", layer), value)
end

function resolume.layerMaster(layer, value)
  layer = whole_from_1("layer", layer)
  value = level("master", value)
  resolume.send(string.format("/composition/layers/%d/master", layer), value)
end

function resolume.bypassLayer(layer, bypassed)
  layer = whole_from_1("layer", layer)
  local flag = 0
  if bypassed then
    flag = 1
  end
  resolume.send(string.format("/composition/layers/%d/bypassed", layer), flag)
end

function resolume.master(value)
  value = level("master", value)
  resolume.send("/composition/master", value)
end

function resolume.tapTempo()
  resolume.send("/composition/tempocontroller/tempotap", 1)
end

function resolume.resync()
  resolume.send("/composition/tempocontroller/resync", 1)
end

return resolume
