-- What Ardour shows of the installed plug-ins, run by ardour7-lua with the dummy backend:
--   ardour_plugins.lua SESSION_DIR URI_PREFIX
-- One line "plugin URI<TAB>NAME<TAB>CREATOR<TAB>CATEGORY" for each LV2 plug-in whose URI starts
-- with URI_PREFIX. Ardour lists its plug-ins once a session is open.

local folder, prefix = arg[1], arg[2]
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "the dummy backend is missing")
local session = create_session(folder, "plugins", 48000)
assert(session, "no session")
for info in ARDOUR.LuaAPI.list_plugins():iter() do
    if info.type == ARDOUR.PluginType.LV2 and string.sub(info.unique_id, 1, #prefix) == prefix then
        print(string.format("plugin %s\t%s\t%s\t%s", info.unique_id, info.name, info.creator,
            info.category))
    end
end
close_session()
