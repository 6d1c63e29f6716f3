// The typed handlers' raise.
#include "services/ui_side.hpp"

namespace qm::services {

bool TypedHandlers::raise(std::type_index type, const void* value) const
{
    const auto it = handlers_.find(type);
    if (it == handlers_.end()) {
        return false;
    }
    for (const auto& handler : it->second) {
        handler(value);
    }
    // An entry in handlers_ is made by add, which pushes a handler at once, so one found is never
    // empty.
    return true;
}

} // namespace qm::services
