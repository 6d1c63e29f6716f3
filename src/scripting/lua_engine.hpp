// The Lua engine: created once at start-up with the stored cue scripts, stopped at shutdown.
#pragma once

#include <cstdint>
#include <vector>

namespace qm::scripting {

// Thread-safe: no (start-up and shutdown).
class LuaEngine
{
  public:
    virtual ~LuaEngine() = default;
    // The Lua engine with its two threads, then the stored cue scripts of these cues.
    virtual void create_lua_engine(const std::vector<std::uint32_t>& cue_ids) = 0;
    virtual void stop() = 0;
};

} // namespace qm::scripting
