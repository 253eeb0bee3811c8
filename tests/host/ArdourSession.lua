-- Drives Ardour's headless Lua session tool on the dummy audio backend (sines of fixed pitch on
-- its inputs, 1 kHz on the first):
--   create <folder> <LV2|VST3> <id>: a session with the rack on a stereo track, saved as the
--     snapshot "rack" without rolling (the test then puts the state it made into it);
--   reopen <folder>: the snapshot opened in a fresh process, audio rolled through the track,
--     and the session saved again as the same snapshot, for the next reopen.
-- Each finding is printed as "RESULT <key> <value>" for the test to read.
local mode, folder, format, id = arg[1], arg[2], arg[3], arg[4]

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no dummy backend")
backend:set_device_name ("Sine Wave 1K, 1/3 Oct")

local function control (proc, wanted)
  local a = proc:to_automatable ()
  for p in a:all_automatable_params ():iter () do
    local c = a:automation_control (p, false)
    -- LV2 names a property after its URI ("...:Control_202"), VST3 by its title.
    if not c:isnil () and c:name ():gsub ("_20", " "):match ("([^:]*)$") == wanted then return c end
  end
  return nil
end

-- The loudest peak of the track's output while the transport rolls for a second and a half.
local function roll (session, track)
  session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
  local loudest = -math.huge
  for _ = 1, 15 do
    ARDOUR.LuaAPI.usleep (100000)
    local level = track:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterPeak)
    if level > loudest then loudest = level end
  end
  session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep (200000)
  print ("RESULT peak " .. tostring (loudest))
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
  session:save_state ("", false, false, false, false, false)
  close_session ()
else
  local session = load_session (folder, "rack")
  assert (session, "the session did not open")
  local track = session:route_by_name ("Rack"):to_track ()
  local proc = track:nth_plugin (0)
  assert (not proc:isnil (), "the rack is gone")
  print ("RESULT inserted 1")
  -- The range a control is declared on (LV2 carries the rack's own 0..100 %, VST3 0..1).
  local c = control (proc, "Control 2")
  print ("RESULT lower " .. tostring (c and c:lower ()))
  print ("RESULT upper " .. tostring (c and c:upper ()))
  track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  roll (session, track)
  session:save_state ("", false, false, false, false, false)
  close_session ()
end
