-- What the session scripts of the Ardour tests share, loaded by each with dofile:
--   local common = dofile(folder .. "session_common.lua")

local common = {}

function common.start_engine()
    -- Without this Ardour picks a real backend, which a test machine may not have.
    assert(AudioEngine:set_backend("None (Dummy)", "", ""), "the dummy backend is missing")
end

-- The first plug-in of a route (a MIDI track's instrument, an audio track's effect).
function common.plugin_of(route)
    local processor = route:nth_plugin(0)
    assert(not processor:isnil(), "track " .. route:name() .. " has no plug-in")
    return processor
end

-- Ardour numbers a plug-in's control ports, inputs and outputs, from 0: set_processor_param
-- and get_processor_param take that number.
function common.control_named(processor, label)
    local plugin = processor:to_insert():plugin(0)
    local n = 0
    while true do
        local port, refs = plugin:nth_parameter(n, true)
        if not refs[2] then
            error("the plug-in has no input control " .. label)
        end
        if plugin:parameter_is_input(port) and plugin:parameter_label(port) == label then
            return n
        end
        n = n + 1
    end
end

return common
