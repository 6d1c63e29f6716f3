// Stand-in of the chat state.
#include "controller/stand_ins.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <system_error>

namespace qm::controller {

Result<ChatMessage> ChatStateStandIn::receive(const std::vector<std::uint8_t>&)
{
    return make_error("no chat cipher");
}

void ChatStateStandIn::append_history(const ChatMessage&) {}

} // namespace qm::controller
