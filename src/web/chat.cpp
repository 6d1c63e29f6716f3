// The chat's handling of received datagrams and of the feed's sources.
#include "web/chat.hpp"

#include "messages/app_command.hpp"
#include "util/timestamp.hpp"
#include "web/web_commands.hpp"

#include <chrono>
#include <utility>

namespace qm::web {

std::string chat_time_text(std::int64_t timestamp)
{
    // Years 1970 to 9999: anything else is not a time a sender could mean.
    constexpr std::int64_t kLatest = 253402300799;
    if (timestamp < 0 || timestamp > kLatest) {
        return format_local_timestamp(
            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    }
    return format_local_timestamp(std::chrono::sys_seconds(std::chrono::seconds(timestamp)));
}

void ChatFeedEvents::on_chat_datagram(const feed::ChatDatagram& event)
{
    // Refused when the UI thread has ended or its queue is full: the message is dropped.
    (void)ui_->post(app_command::FeatureCommand::of(ChatReceived{event.datagram}));
}

Chat::Chat(std::shared_ptr<ChatState> state, std::shared_ptr<NetCommandSender> network)
    : state_(std::move(state)), network_(std::move(network))
{
}

void Chat::receive(const std::vector<std::uint8_t>& datagram)
{
    if (!state_) {
        return;
    }
    auto message = state_->receive(datagram);
    if (!message) {
        return;
    }
    if (network_) {
        (void)post_web_chat(*network_, datagram);
    }
    state_->append_history(*message);
    if (ChatView* chat = view()) {
        chat->append_chat_message(message->sender, message->text, chat_time_text(message->timestamp));
    }
}

void Chat::show_sources(const std::vector<std::string>& addresses)
{
    if (ChatView* chat = view()) {
        std::vector<std::string> recipients{"Everyone"};
        recipients.insert(recipients.end(), addresses.begin(), addresses.end());
        chat->set_chat_recipients(recipients);
    }
}

} // namespace qm::web
