-- The edge cases of the carried modules resolume, disguise and ma, run against the installed globals
-- with sendOSCDest replaced by a capture (the modules look it up at every call). The cases run in
-- order and the modules keep their targets from one case to the next. Each case's code is a chunk
-- named "case", so an error raised for the caller reads "case:1: ...".
--
-- Returns a function that runs them all and returns the list of failures, empty when all pass.

local nan = tostring(0 / 0)

local cases = {
  -- resolume: 127.0.0.1 port 7000 until setTarget
  { "resolume.triggerClip(2, 5)", sends = { "127.0.0.1 7000 /composition/layers/2/clips/5/connect i:1" } },
  { "resolume.triggerClip(2.0, 5)", sends = { "127.0.0.1 7000 /composition/layers/2/clips/5/connect i:1" } },
  { "resolume.triggerClip(0, 5)", error = "case:1: resolume: layer must be a whole number from 1, got 0" },
  { "resolume.triggerClip(1.5, 5)", error = "case:1: resolume: layer must be a whole number from 1, got 1.5" },
  { "resolume.triggerClip(2, '5')", error = "case:1: resolume: clip must be a whole number from 1, got 5" },
  { "resolume.triggerColumn(nil)", error = "case:1: resolume: column must be a whole number from 1, got nil" },
  { "resolume.selectClip(1, 2)", sends = { "127.0.0.1 7000 /composition/layers/1/clips/2/select i:1" } },
  { "resolume.triggerColumn(3)", sends = { "127.0.0.1 7000 /composition/columns/3/connect i:1" } },
  { "resolume.clearLayer(4) resolume.clearAll()",
    sends = { "127.0.0.1 7000 /composition/layers/4/clear i:1", "127.0.0.1 7000 /composition/disconnectall i:1" } },
  { "resolume.layerOpacity(1, 1)", sends = { "127.0.0.1 7000 /composition/layers/1/video/opacity f:1.0" } },
  { "resolume.layerOpacity(1, 2)", error = "case:1: resolume: opacity must be 0-1, got 2" },
  { "resolume.layerOpacity(1, 0/0)", error = "case:1: resolume: opacity must be 0-1, got " .. nan },
  { "resolume.layerMaster(2, 0.25)", sends = { "127.0.0.1 7000 /composition/layers/2/master f:0.25" } },
  { "resolume.layerMaster(2, -0.1)", error = "case:1: resolume: master must be 0-1, got -0.1" },
  { "resolume.master(0)", sends = { "127.0.0.1 7000 /composition/master f:0.0" } },
  { "resolume.bypassLayer(3, false) resolume.bypassLayer(3, 'yes') resolume.bypassLayer(3)",
    sends = { "127.0.0.1 7000 /composition/layers/3/bypassed i:0", "127.0.0.1 7000 /composition/layers/3/bypassed i:1",
              "127.0.0.1 7000 /composition/layers/3/bypassed i:0" } },
  { "resolume.tapTempo() resolume.resync()",
    sends = { "127.0.0.1 7000 /composition/tempocontroller/tempotap i:1",
              "127.0.0.1 7000 /composition/tempocontroller/resync i:1" } },
  { "resolume.setTarget('10.0.0.5') resolume.triggerColumn(3)",
    sends = { "10.0.0.5 7000 /composition/columns/3/connect i:1" } },
  { "resolume.setTarget('10.0.0.5', 7001) resolume.send('/custom', 1, 'x', true)",
    sends = { "10.0.0.5 7001 /custom i:1 s:x b:true" } },
  -- every function sends through the table's send field as it is at the call
  { "local send = resolume.send resolume.send = function(a, ...) send(a .. '/via', ...) end "
      .. "resolume.clearAll() resolume.send = send",
    sends = { "10.0.0.5 7001 /composition/disconnectall/via i:1" } },
  -- sendOSCDest's own errors pass through unchanged
  { "local saved = sendOSCDest sendOSCDest = function() error('refused by the host', 0) end "
      .. "local ok, e = pcall(resolume.tapTempo) sendOSCDest = saved error(e, 0)",
    error = "refused by the host" },

  -- disguise: no target until setTarget
  { "disguise.play()", error = "case:1: disguise: call disguise.setTarget(host, port) first" },
  { "disguise.send('play')", error = "case:1: disguise: call disguise.setTarget(host, port) first" },
  { "disguise.setTarget('10.0.0.6', 7401) disguise.play()", sends = { "10.0.0.6 7401 /d3/showcontrol/play" } },
  { "disguise.playSection() disguise.loop() disguise.stop() disguise.returnToStart() disguise.nextSection() "
      .. "disguise.previousSection() disguise.nextTrack() disguise.previousTrack() disguise.fadeUp() "
      .. "disguise.fadeDown() disguise.hold()",
    sends = { "10.0.0.6 7401 /d3/showcontrol/playsection", "10.0.0.6 7401 /d3/showcontrol/loop",
              "10.0.0.6 7401 /d3/showcontrol/stop", "10.0.0.6 7401 /d3/showcontrol/returntostart",
              "10.0.0.6 7401 /d3/showcontrol/nextsection", "10.0.0.6 7401 /d3/showcontrol/previoussection",
              "10.0.0.6 7401 /d3/showcontrol/nexttrack", "10.0.0.6 7401 /d3/showcontrol/previoustrack",
              "10.0.0.6 7401 /d3/showcontrol/fadeup", "10.0.0.6 7401 /d3/showcontrol/fadedown",
              "10.0.0.6 7401 /d3/showcontrol/hold" } },
  { "disguise.cue(1.2) disguise.cue('1.2.3')",
    sends = { "10.0.0.6 7401 /d3/showcontrol/cue s:1.2", "10.0.0.6 7401 /d3/showcontrol/cue s:1.2.3" } },
  { "disguise.track('Opening') disguise.trackId(7)",
    sends = { "10.0.0.6 7401 /d3/showcontrol/trackname s:Opening", "10.0.0.6 7401 /d3/showcontrol/trackid s:7" } },
  { "disguise.bpm(128)", sends = { "10.0.0.6 7401 /d3/showcontrol/bpm f:128.0" } },
  { "disguise.brightness(0.8) disguise.volume(1)",
    sends = { "10.0.0.6 7401 /d3/showcontrol/brightness f:0.8", "10.0.0.6 7401 /d3/showcontrol/volume f:1.0" } },
  { "disguise.volume(2)", error = "case:1: disguise: volume must be 0-1, got 2" },
  { "disguise.brightness('x')", error = "case:1: disguise: brightness must be 0-1, got x" },
  { "disguise.send('custom', 1, 'a')", sends = { "10.0.0.6 7401 /d3/showcontrol/custom i:1 s:a" } },

  -- ma: no target until setTarget; cmd and fader raise for the line that called them
  { "ma.cmd('Go+ Executor 201')", error = "case:1: ma: call ma.setTarget(host, port) first" },
  { "ma.setTarget('10.0.0.7') ma.cmd('x')", error = "case:1: ma: call ma.setTarget(host, port) first" },
  { "ma.setTarget('10.0.0.7', 8000) ma.go(3)", sends = { "10.0.0.7 8000 /gma3/cmd s:Go+ Sequence 3" } },
  { "ma.go('1.201') ma.go(3.0)",
    sends = { "10.0.0.7 8000 /gma3/cmd s:Go+ Sequence 1.201", "10.0.0.7 8000 /gma3/cmd s:Go+ Sequence 3" } },
  { "ma.go('x')", error = 'case:1: ma: sequence must be a number like 3 or "1.201", got x' },
  { "ma.go('1.2x')", error = 'case:1: ma: sequence must be a number like 3 or "1.201", got 1.2x' },
  { "ma.go(3.5)", error = "case:1: ma: sequence must be a whole number, got 3.5" },
  { "ma.goBack(2) ma.off(2) ma.goExecutor('1.201') ma.offExecutor(201) ma.macro(4) ma.page(2)",
    sends = { "10.0.0.7 8000 /gma3/cmd s:Go- Sequence 2", "10.0.0.7 8000 /gma3/cmd s:Off Sequence 2",
              "10.0.0.7 8000 /gma3/cmd s:Go+ Executor 1.201", "10.0.0.7 8000 /gma3/cmd s:Off Executor 201",
              "10.0.0.7 8000 /gma3/cmd s:Go+ Macro 4", "10.0.0.7 8000 /gma3/cmd s:Page 2" } },
  { "ma.macro(true)", error = 'case:1: ma: macro must be a number like 3 or "1.201", got true' },
  { "ma.gotoCue(3, 5) ma.gotoCue(3, 5.0)",
    sends = { "10.0.0.7 8000 /gma3/cmd s:Goto Cue 5 Sequence 3", "10.0.0.7 8000 /gma3/cmd s:Goto Cue 5.0 Sequence 3" } },
  { "ma.gotoCue('x', 'y')", error = "case:1: ma: cue must be a number, got y" },
  { "ma.fader(201, 50)", sends = { "10.0.0.7 8000 /gma3/cmd s:FaderMaster Executor 201 At 50" } },
  { "ma.fader(201, 150)", error = "case:1: ma: percent must be 0-100, got 150" },
  { "ma.fader('x', 150)", error = "case:1: ma: percent must be 0-100, got 150" },
  { "ma.fader(201, 0/0)", error = "case:1: ma: percent must be 0-100, got " .. nan },
  { "ma.fader(2.5, 10)", error = "case:1: ma: executor must be a whole number, got 2.5" },
  { "ma.speedMaster(1, 128)", sends = { "10.0.0.7 8000 /gma3/cmd s:Master 3.1 At BPM 128.00" } },
  { "ma.speedMaster(1, '128')", error = "case:1: ma: bpm must be a number, got 128" },
  { "ma.cmd(5)", sends = { "10.0.0.7 8000 /gma3/cmd s:5" } },
  { "local cmd = ma.cmd ma.cmd = function(c) cmd(c .. ' Please') end ma.go(1) ma.cmd = cmd",
    sends = { "10.0.0.7 8000 /gma3/cmd s:Go+ Sequence 1 Please" } },
  { "ma.setTarget('10.0.0.7', 8000, '/cmd') ma.go(1)", sends = { "10.0.0.7 8000 /cmd s:Go+ Sequence 1" } },
  { "ma.setTarget('10.0.0.7', 8000) ma.go(1)", sends = { "10.0.0.7 8000 /gma3/cmd s:Go+ Sequence 1" } },
}

local function describe(host, port, address, ...)
  local parts = { tostring(host), tostring(port), tostring(address) }
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    local kind = math.type(v)
    if kind == "integer" then
      parts[#parts + 1] = "i:" .. v
    elseif kind == "float" then
      parts[#parts + 1] = "f:" .. tostring(v)
    elseif type(v) == "string" then
      parts[#parts + 1] = "s:" .. v
    else
      parts[#parts + 1] = type(v):sub(1, 1) .. ":" .. tostring(v)
    end
  end
  return table.concat(parts, " ")
end

return function()
  local failures = {}
  local sent
  sendOSCDest = function(...)
    sent[#sent + 1] = describe(...)
  end
  for _, case in ipairs(cases) do
    sent = {}
    local chunk = assert(load(case[1], "=case"))
    local ok, err = pcall(chunk)
    local problem
    if case.error then
      if ok then
        problem = "no error"
      elseif err ~= case.error then
        problem = "error " .. tostring(err)
      elseif #sent > 0 then
        problem = "sent " .. sent[1]
      end
    elseif not ok then
      problem = "error " .. tostring(err)
    else
      local want = table.concat(case.sends, " | ")
      local got = table.concat(sent, " | ")
      if got ~= want then
        problem = "sent " .. got .. "; wanted " .. want
      end
    end
    if problem then
      failures[#failures + 1] = case[1] .. ": " .. problem
    end
  end
  return failures
end
