-- The session side of the Ardour effect test, run by ardour7-lua with the dummy backend:
--   effect_session.lua create DIR NAME URI GAIN
--   effect_session.lua render DIR NAME FOLDER SAMPLES
-- One mono audio track with the plug-in as its effect, its output alone into the master's first
-- input, unpanned. Every finding is one line "WORD field...", read by ardour_effect_test.py; a
-- failed step raises an error, which ardour7-lua prints before it exits.

local mode = arg[1]

local common = dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") ..
                      "session_common.lua")
local start_engine, control_named = common.start_engine, common.control_named
local effect_of = common.plugin_of

-- What stands between the region and the export, for the test to hold at unity.
local function print_path(session, route)
    local insert = effect_of(route):to_insert()
    print(string.format("io %s plugin_inputs=%d plugin_outputs=%d route_outputs=%d",
        route:name(), insert:input_streams():n_audio(), insert:output_streams():n_audio(),
        route:n_outputs():n_audio()))
    print(string.format("gain %s fader=%.9g trim=%.9g master=%.9g", route:name(),
        route:gain_control():get_value(), route:trim_control():get_value(),
        session:master_out():gain_control():get_value()))
    local control = control_named(effect_of(route), "Gain")
    print(string.format("param %s Gain %.9g", route:name(),
        ARDOUR.LuaAPI.get_processor_param(effect_of(route), control, true)))
end

local function create(dir, name, uri, gain)
    start_engine()
    local session = create_session(dir, name, 48000)
    assert(session, "create_session " .. dir .. " failed")
    local tracks = session:new_audio_track(1, 1, nil, 1, "effect",
        ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
    assert(tracks:size() == 1, "new_audio_track made no track")
    local route = tracks:front()
    local plugin = ARDOUR.LuaAPI.new_plugin(session, uri, ARDOUR.PluginType.LV2, "")
    assert(not plugin:isnil(), "Ardour does not list the plug-in " .. uri)
    assert(route:add_processor_by_index(plugin, 0, nil, true) == 0, "the plug-in was refused")
    local processor = effect_of(route)
    assert(ARDOUR.LuaAPI.set_processor_param(processor, control_named(processor, "Gain"), gain),
        "set_processor_param refused Gain")
    -- The region plays from disk alone: nothing comes in from the backend's capture ports.
    route:input():disconnect_all(nil)
    -- The track's one output into the master's first input, neither panned.
    route:panner_shell():set_bypassed(true)
    session:master_out():panner_shell():set_bypassed(true)
    local master = session:master_out():input()
    local port = route:output():audio(0)
    port:disconnect_all()
    assert(port:connect(master:audio(0):name()) == 0, "cannot connect " .. port:name())
    print_path(session, route)
    assert(session:save_state("", false, false, false, false, false) == 0, "save_state failed")
    close_session()
end

local function render(dir, name, folder, samples)
    start_engine()
    local session = load_session(dir, name)
    assert(session, "load_session " .. dir .. " failed")
    for route in session:get_tracks():iter() do
        for region in route:to_track():playlist():region_list():iter() do
            local audio = region:to_audioregion()
            print(string.format("region %s %s %d %d fades=%s,%s envelope=%s scale=%.9g",
                route:name(), region:name(), region:position():samples(),
                region:length():samples(), tostring(audio:fade_in_active()),
                tostring(audio:fade_out_active()), tostring(audio:envelope_active()),
                audio:scale_amplitude()))
        end
        print_path(session, route)
    end
    local export = session:simple_export()
    export:set_name("render")
    export:set_folder(folder)
    export:set_range(0, samples)
    -- The float WAV preset the driver puts in the configuration folder.
    assert(export:set_preset("3d0f3b8e-0a51-4a53-9f3e-6c1d2a7b9e01"), "no float WAV preset")
    assert(export:check_outputs(), "the export has no outputs")
    assert(export:run_export(), "run_export failed")
    print("export " .. folder)
    close_session()
end

if mode == "create" then
    create(arg[2], arg[3], arg[4], tonumber(arg[5]))
elseif mode == "render" then
    render(arg[2], arg[3], arg[4], tonumber(arg[5]))
else
    error("usage: effect_session.lua create|render ...")
end
