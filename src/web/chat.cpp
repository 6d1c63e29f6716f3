// The chat's handling of received datagrams and of the feed's sources.
#include "web/chat.hpp"

#include "logging/log.hpp"
#include "messages/app_command.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"
#include "web/web_commands.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <utility>

namespace qm::web {

std::string chat_time_text(std::int64_t timestamp)
{
    // Years 1970 to 9999: anything else is not a time a sender could mean.
    constexpr std::int64_t kLatest = 253402300799;
    // Both ends are valid: 0 is the first second of 1970 and kLatest the last second of 9999.
    // Chat::send caps its clock at the largest signed value, which also falls outside and shows
    // the current time.
    if (timestamp < 0 || timestamp > kLatest) {
        return format_local_timestamp(
            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    }
    return format_local_timestamp(std::chrono::sys_seconds(std::chrono::seconds(timestamp)));
}

// The two words are matched exactly, before any address is tried; "everyone" in small letters is
// neither a word nor an address and ends as the error.
Result<ChatRoute> chat_route(const std::string& recipient)
{
    if (recipient.empty() || recipient == "Everyone") {
        return ChatRoute{true, {}};
    }
    if (recipient == "Local") {
        return ChatRoute{false, "127.0.0.1"};
    }
    // inet_pton takes exactly four decimal parts, each without leading zeros.
    in_addr address{};
    if (recipient.size() <= 15 && inet_pton(AF_INET, recipient.c_str(), &address) == 1) {
        const std::uint32_t id = ntohl(address.s_addr);
        // The local source's own id stands for this machine.
        if (id == 0x7F000002) {
            return ChatRoute{false, "127.0.0.1"};
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, text, sizeof text);
        return ChatRoute{false, text};
    }
    // Chat::send shows this text to the user as the reason in its "System" note.
    return make_error(fmt::format("not an address: {}", recipient));
}

void ChatFeedEvents::on_chat_datagram(const feed::ChatDatagram& event)
{
    // Refused when the UI thread has ended or its queue is full: the message is dropped.
    (void)ui_->post(app_command::FeatureCommand::of(ChatReceived{event.datagram}));
}

Chat::Chat(std::shared_ptr<ChatState> state, std::shared_ptr<NetCommandSender> network,
           std::function<std::uint64_t()> now)
    : state_(std::move(state)), network_(std::move(network)), now_(now ? std::move(now) : chat_timestamp_now)
{
}

// Nothing is passed on until the state has accepted the datagram, so traffic that does not decrypt
// reaches neither the browsers nor the history. The browsers' copy is the encrypted original, not
// the message made from it. The window gets one added row here, while send rebuilds them all.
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

void Chat::send(const std::string& recipient, const std::string& name, const std::string& message)
{
    if (trim_ascii_space(message).empty() || !state_) {
        return;
    }
    // The clock is unsigned and the history's stamps are signed; without the cap, a value above
    // the signed maximum would turn negative.
    const auto now = [this] {
        return std::int64_t(std::min<std::uint64_t>(now_(), std::numeric_limits<std::int64_t>::max()));
    };
    // A blank name is left out of a direct message and the echo says "you" instead. With the name
    // Ann, the message hi goes out as "Ann: hi".
    const bool named = !trim_ascii_space(name).empty();
    // Set by whichever step fails, so that the log line and the note are written in one place
    // below. The route is judged first: a bad recipient is reported as such even when the network
    // is missing too.
    std::optional<std::string> reason;
    auto route = chat_route(recipient);
    if (!route) {
        reason = route.error();
    } else if (!network_) {
        reason = "the network is not running";
    } else if (route->broadcast) {
        if (auto blob = state_->send(*network_, name, message)) {
            // The browsers see the message as the other instances do; a full queue drops it.
            (void)post_web_chat(*network_, std::move(*blob));
        }
    } else {
        auto sent = state_->send_direct(*network_, route->address, named ? name + ": " + message : message);
        if (sent) {
            // The echo names the recipient as it was typed, so "Local" stays "Local" although the
            // message went to 127.0.0.1. It holds the message without the name prefix that was
            // sent.
            state_->append_history(
                ChatMessage{fmt::format("{} → {}", named ? name : "you", recipient), message, now()});
        } else {
            reason = sent.error();
        }
    }
    if (reason) {
        log::logger()->warn("Chat to {} not sent: {}", recipient, *reason);
        // Added before the rows are rebuilt, so the note appears in the window at once.
        state_->append_history(
            ChatMessage{"System", fmt::format("Not sent to {}: {}", recipient, *reason), now()});
    }
    // Looked up again for each use, because the window may not exist yet; the history is complete
    // without it and fills the rows at the next send.
    if (ChatView* chat = view()) {
        std::vector<ChatRow> rows;
        for (const ChatMessage& entry : state_->history()) {
            rows.push_back(ChatRow{chat_time_text(entry.timestamp), entry.sender, entry.text});
        }
        chat->set_chat_messages(rows);
    }
}

void Chat::name_edited(const std::string& name)
{
    if (name_store_) {
        name_store_(name);
    }
}

void Chat::show_sources(const std::vector<std::string>& addresses)
{
    if (ChatView* chat = view()) {
        // The first entry has to match the word chat_route tests for. A chosen address comes back
        // through send as its recipient, so each one has to be in a form chat_route accepts.
        std::vector<std::string> recipients{"Everyone"};
        recipients.insert(recipients.end(), addresses.begin(), addresses.end());
        chat->set_chat_recipients(recipients);
    }
}

} // namespace qm::web
