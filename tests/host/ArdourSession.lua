-- Drives Ardour's headless Lua session tool on the dummy audio backend (a sine on its inputs):
--   create <folder> <LV2|VST3> <id> <mix %> <control 2 %>: a session with the rack on a stereo
--     track, Mix and Control 2 set, audio rolled through it, saved;
--   reopen <folder>: the saved session opened again in a fresh process, audio rolled, and saved
--     once more as the snapshot "again".
-- Each finding is printed as "RESULT <key> <value>" for the test to read.
local mode, folder, format, id, mix, control = arg[1], arg[2], arg[3], arg[4], tonumber (arg[5]), tonumber (arg[6])

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no dummy backend")
backend:set_device_name ("Sine Wave")

local function controls (proc)
  local found = {}
  local a = proc:to_automatable ()
  for p in a:all_automatable_params ():iter () do
    local c = a:automation_control (p, false)
    if not c:isnil () then
      -- LV2 names a property after its URI ("...:Control_202"), VST3 by its title.
      local name = c:name ():gsub ("_20", " "):match ("([^:]*)$")
      if name == "Mix" then found.Mix = c end
      if name == "Control 2" then found.Control2 = c end
    end
  end
  return found
end

local function roll (session, track)
  session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
  local loudest = -math.huge
  for _ = 1, 40 do
    ARDOUR.LuaAPI.usleep (100000)
    local level = track:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterPeak)
    if level > loudest then loudest = level end
  end
  session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep (200000)
  print ("RESULT peak " .. tostring (loudest))
end

-- A control's value as a percentage of its travel (LV2 controls carry the rack's own
-- numbers, VST3 ones 0..1).
local function percent (c) return 100 * (c:get_value () - c:lower ()) / (c:upper () - c:lower ()) end
local function set_percent (c, p) c:set_value (c:lower () + (c:upper () - c:lower ()) * p / 100, PBD.GroupControlDisposition.NoGroup) end

local function report (proc)
  local c = controls (proc)
  print ("RESULT mix " .. tostring (c.Mix and percent (c.Mix)))
  print ("RESULT control2 " .. tostring (c.Control2 and percent (c.Control2)))
  print ("RESULT lower " .. tostring (c.Control2 and c.Control2:lower ()))
  print ("RESULT upper " .. tostring (c.Control2 and c.Control2:upper ()))
end

if mode == "create" then
  local session = create_session (folder, "rack", 48000)
  assert (session, "no session")
  local track = session:new_audio_track (2, 2, nil, 1, "Rack", ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true):front ()
  local kind = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
  local proc = ARDOUR.LuaAPI.new_plugin (session, id, kind, "")
  assert (not proc:isnil (), "the rack was not found")
  assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "the rack was not inserted")
  print ("RESULT inserted 1")
  track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  roll (session, track) -- lets the rack report its values

  local c = controls (proc)
  assert (c.Mix and c.Control2, "the rack's Mix and Control 2 were not found")
  set_percent (c.Mix, mix)
  set_percent (c.Control2, control)
  roll (session, track)
  report (proc)
  session:save_state ("", false, false, false, false, false)
  close_session ()
else
  local session = load_session (folder, "rack")
  assert (session, "the session did not open")
  local track = session:route_by_name ("Rack"):to_track ()
  local proc = track:nth_plugin (0)
  assert (not proc:isnil (), "the rack is gone")
  print ("RESULT inserted 1")
  track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  roll (session, track)
  report (proc)
  -- Saved again as it was opened: the rack's state must come out as it went in.
  session:save_state ("again", false, false, false, false, false)
  close_session ()
end
