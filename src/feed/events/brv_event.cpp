// BrvEvent helpers.
#include "feed/events/brv_event.hpp"

namespace qm::feed {

// The generic lambda compiles only while every alternative has a source_id member.
std::uint32_t source_id_of(const BrvEvent& event) noexcept
{
    return std::visit([](const auto& e) { return e.source_id; }, event);
}

} // namespace qm::feed
