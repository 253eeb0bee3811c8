-- Drives Ardour's headless Lua session tool on the dummy audio backend (sines of fixed pitch on
-- its inputs, 1 kHz on the first):
--   create <folder> <LV2|VST3> <id>: a session with the rack on a stereo track, saved as the
--     snapshot "rack" without rolling (the test then puts the state it made into it);
--   reopen <folder>: the snapshot opened in a fresh process, audio rolled through the track,
--     and the session saved again as the same snapshot, for the next reopen.
-- Each finding is printed as "RESULT <key> <value>" for the test to read. What the script waits
-- for it waits for in audio the engine has played, not in time: a loaded machine plays it later.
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

-- Polls until the condition holds; false once the guard (only against a hang) runs out.
local function wait_for (condition, guard_seconds)
  for _ = 1, guard_seconds * 50 do
    if condition () then return true end
    ARDOUR.LuaAPI.usleep (20000)
  end
  return condition ()
end

-- Until the transport has played that many seconds of audio from where it is now.
local function play (session, seconds)
  local from = session:transport_sample ()
  local samples = seconds * session:nominal_sample_rate ()
  assert (wait_for (function () return session:transport_sample () - from >= samples end, 60),
          "the transport did not play " .. seconds .. " s of audio")
end

-- The loudest peak of the track's output over a second of audio, once the track has rolled for
-- half a second: the meter's hold is reset only then, so what the track played while the session
-- opened (and how long ago that was) does not count.
local function roll (session, track)
  local meter = track:peak_meter ()
  session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
  assert (wait_for (function () return session:transport_rolling () end, 60), "the transport did not roll")
  play (session, 0.5)
  meter:reset_max ()
  play (session, 1.0)
  local loudest = meter:meter_level (0, ARDOUR.MeterType.MeterMaxPeak)
  session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
  assert (wait_for (function () return session:transport_stopped () end, 60), "the transport did not stop")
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
