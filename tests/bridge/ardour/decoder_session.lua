-- The session side of the Ardour test, run by ardour7-lua with the dummy backend:
--   decoder_session.lua create DIR NAME URI CHANNELS TRACK=CHANNEL...
--   decoder_session.lua render DIR NAME FOLDER SECONDS
--   decoder_session.lua inspect DIR NAME
-- Every finding is one line "WORD field...", read by ardour_render_test.py; a failed step
-- raises an error, which ardour7-lua prints before it exits.

local mode = arg[1]

local common = dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") ..
                      "session_common.lua")
local start_engine, control_named = common.start_engine, common.control_named
local decoder_of = common.plugin_of

local function print_parameter(route, label)
    local processor = decoder_of(route)
    local control = control_named(processor, label)
    local value = ARDOUR.LuaAPI.get_processor_param(processor, control, true)
    print(string.format("param %s %s %.9g", route:name(), label, value))
end

local function print_io(route)
    local insert = decoder_of(route):to_insert()
    print(string.format("io %s plugin_outputs=%d route_outputs=%d panner_bypassed=%s",
        route:name(), insert:output_streams():n_audio(), route:n_outputs():n_audio(),
        tostring(route:panner_shell():bypassed())))
end

-- Which master inputs each audio output of a route feeds, as "connect ROUTE OUTPUT INPUT...".
local function print_connections(session, route)
    local outputs, inputs = route:output(), session:master_out():input()
    for n = 0, outputs:n_ports():n_audio() - 1 do
        local fed = {}
        for m = 0, inputs:n_ports():n_audio() - 1 do
            if outputs:audio(n):connected_to(inputs:audio(m):name()) then
                fed[#fed + 1] = tostring(m + 1)
            end
        end
        print(string.format("connect %s %d master:%s", route:name(), n + 1, table.concat(fed, ",")))
    end
end

local function add_audio_ports(io, count, owner)
    while io:n_ports():n_audio() < count do
        assert(io:add_port("", nil, ARDOUR.DataType("audio")) == 0,
            "cannot add a port to " .. owner)
    end
end

-- A master bus of one channel per decoder output, without panning.
local function master_of_channels(session, channels)
    local master = session:master_out()
    -- Its processors follow its inputs (strict I/O): those first.
    add_audio_ports(master:input(), channels, "the master's inputs")
    add_audio_ports(master:output(), channels, "the master's outputs")
    master:panner_shell():set_bypassed(true)
end

-- Each decoder output of a route on its own port, unpanned, to the master's input of its number.
local function one_channel_per_output(session, route, channels)
    add_audio_ports(route:output(), channels, route:name())
    route:panner_shell():set_bypassed(true)
    local master = session:master_out():input()
    for n = 0, channels - 1 do
        local port = route:output():audio(n)
        port:disconnect_all()
        assert(port:connect(master:audio(n):name()) == 0, "cannot connect " .. port:name())
    end
end

local function create(dir, name, uri, channels, settings)
    start_engine()
    local session = create_session(dir, name, 48000)
    assert(session, "create_session " .. dir .. " failed")
    local info = ARDOUR.LuaAPI.new_plugin_info(uri, ARDOUR.PluginType.LV2)
    assert(not info:isnil(), "Ardour does not list the plug-in " .. uri)
    local routes = {}
    for _, setting in ipairs(settings) do
        local track_name, channel = setting:match("^(.-)=(%d+)$")
        local tracks = session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
            ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), false, info, nil, nil, 1, track_name,
            ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
        assert(tracks:size() == 1, "new_midi_track made no track")
        local route = tracks:front()
        local processor = decoder_of(route)
        assert(ARDOUR.LuaAPI.set_processor_param(processor, control_named(processor, "Channel"),
            tonumber(channel)), "set_processor_param refused Channel")
        print_parameter(route, "Channel")
        routes[#routes + 1] = route
    end
    -- What Ardour does with the outputs by itself, into the stereo master it made.
    print(string.format("master inputs=%d", session:master_out():n_inputs():n_audio()))
    for _, route in ipairs(routes) do
        print_io(route)
        print_connections(session, route)
    end
    master_of_channels(session, channels)
    print(string.format("master inputs=%d", session:master_out():n_inputs():n_audio()))
    for _, route in ipairs(routes) do
        one_channel_per_output(session, route, channels)
        print_io(route)
        print_connections(session, route)
    end
    assert(session:save_state("", false, false, false, false, false) == 0, "save_state failed")
    close_session()
end

local function load(dir, name)
    start_engine()
    local session = load_session(dir, name)
    assert(session, "load_session " .. dir .. " failed")
    return session
end

local function each_track(session, fn)
    for route in session:get_tracks():iter() do fn(route) end
end

local function render(dir, name, folder, seconds)
    local session = load(dir, name)
    each_track(session, function(route)
        for region in route:to_track():playlist():region_list():iter() do
            print(string.format("region %s %s %d %d", route:name(), region:name(),
                region:position():samples(), region:length():samples()))
        end
        print_io(route)
        print_parameter(route, "Channel")
    end)
    local export = session:simple_export()
    export:set_name("render")
    export:set_folder(folder)
    export:set_range(0, math.floor(seconds * session:sample_rate()))
    -- The float WAV preset the driver puts in the configuration folder.
    assert(export:set_preset("3d0f3b8e-0a51-4a53-9f3e-6c1d2a7b9e01"), "no float WAV preset")
    assert(export:check_outputs(), "the export has no outputs")
    assert(export:run_export(), "run_export failed")
    print("export " .. folder)
    assert(session:save_state("", false, false, false, false, false) == 0, "save_state failed")
    close_session()
end

local function inspect(dir, name)
    local session = load(dir, name)
    each_track(session, function(route) print_parameter(route, "Channel") end)
    close_session()
end

if mode == "create" then
    local settings = {}
    for i = 6, #arg do settings[#settings + 1] = arg[i] end
    create(arg[2], arg[3], arg[4], tonumber(arg[5]), settings)
elseif mode == "render" then
    render(arg[2], arg[3], arg[4], tonumber(arg[5]))
elseif mode == "inspect" then
    inspect(arg[2], arg[3])
else
    error("usage: decoder_session.lua create|render|inspect ...")
end
