// The scripts as a feature: the feed's events they are given.
#pragma once

#include "scripting/lua_engine.hpp"
#include "services/feature.hpp"

#include <memory>

namespace qm::scripting {

// Feed listeners: the feed's metadata, beats and fired cues as script events, once the Lua engine has
// been created (start-up creates it before the processing thread).
std::shared_ptr<const services::Feature> make_scripting_feature(std::shared_ptr<LuaEngine> lua);

} // namespace qm::scripting
