// The carried modules in the order the engine installs them.
#include "scripting/builtin_modules.hpp"

namespace qm::scripting {

std::vector<BuiltinModule> builtin_lua_modules()
{
    return {{"resolume", std::string(resolume_lua())},
            {"disguise", std::string(disguise_lua())},
            {"ma", std::string(ma_lua())}};
}

} // namespace qm::scripting
