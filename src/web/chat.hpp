// The chat on the UI thread: the feed group's messages that decrypt reach the web viewer's feed, the
// history and the chat window, whose recipients follow the feed's sources; the window's send and name
// edits.
#pragma once

#include "feed/live/feed_events.hpp"
#include "messages/command_sender.hpp"
#include "messages/queue_policy.hpp"
#include "util/result.hpp"
#include "web/chat_state.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qm::web {

// A chat datagram of the feed group, still encrypted, for the chat on the UI thread (the web feature's
// own command there); a full queue drops it.
struct ChatReceived
{
    std::vector<std::uint8_t> datagram;
    static constexpr QueueAdmission admission = QueueAdmission::droppable;
    bool operator==(const ChatReceived&) const = default;
};

// Hands each chat datagram the processing thread saw to the UI thread as a ChatReceived. Thread-safe: no
// (the processing thread).
class ChatFeedEvents final : public feed::FeedEventListener
{
  public:
    // `ui`: never null.
    explicit ChatFeedEvents(std::shared_ptr<AppCommandSender> ui) : ui_(std::move(ui)) {}
    void on_chat_datagram(const feed::ChatDatagram& event) override;

  private:
    std::shared_ptr<AppCommandSender> ui_;
};

// One row of the chat window: "[" time "] - " sender ": " text.
struct ChatRow
{
    std::string time;
    std::string sender;
    std::string text;
    bool operator==(const ChatRow&) const = default;
};

// The chat window as the chat sees it: its recipients, each message received with its time, and the
// whole list of rows at once. A view keeps at most kChatHistoryLimit rows, the newest.
class ChatView
{
  public:
    virtual ~ChatView() = default;
    virtual void set_chat_recipients(const std::vector<std::string>& recipients) = 0;
    virtual void append_chat_message(const std::string& sender, const std::string& text,
                                     const std::string& time) = 0;
    // Replaces every row shown, the window's welcome row too.
    virtual void set_chat_messages(const std::vector<ChatRow>& rows) = 0;
};

// A message's time as the chat window shows it, in UTC ("1970-01-02 01:01:01"); a stamp outside the
// years 1970 to 9999 shows the current time. Thread-safe: yes.
std::string chat_time_text(std::int64_t timestamp);

// Where a message typed in the chat window goes: everyone on the feed group, or one machine's dotted
// IPv4 address; an error is the reason it goes nowhere. Thread-safe: yes.
struct ChatRoute
{
    bool broadcast = false;
    std::string address; // when not broadcast
    bool operator==(const ChatRoute&) const = default;
};
Result<ChatRoute> chat_route(const std::string& recipient);

// Thread-safe: no (the UI thread).
class Chat
{
  public:
    // `state` null: nothing is received or sent; `network` null: nothing reaches the web viewer's feed
    // and nothing is sent. `now`: the clock of the program's own entries (UNIX seconds).
    Chat(std::shared_ptr<ChatState> state, std::shared_ptr<NetCommandSender> network,
         std::function<std::uint64_t()> now = {});

    // A chat datagram of the feed group, still encrypted: one that does not decrypt is dropped; one
    // that does goes on, as it came, to the web viewer's feed, then into the history and the window.
    void receive(const std::vector<std::uint8_t>& datagram);
    // The feed's sources as the source pickers list them: the recipients are everyone, then each.
    void show_sources(const std::vector<std::string>& addresses);
    // The window's send: a message that is empty or blank does nothing. To "Everyone" (or no recipient)
    // it goes to the feed group and the web viewer's browsers; to "Local", 127.0.0.2 or a dotted IPv4
    // address it goes to that machine's direct port, with an echo in the history. A message that is not
    // sent logs a WARN and leaves a "System" note. The window's rows are then rebuilt from the history.
    void send(const std::string& recipient, const std::string& name, const std::string& message);
    // The window's name edit, kept as the chat name of the application state (saved with it).
    void name_edited(const std::string& name);
    // Where the chat window is found once it exists; it returns null while there is none.
    void set_view(std::function<ChatView*()> view) { view_ = std::move(view); }
    // Where a name edit is kept; none: it is not kept.
    void set_name_store(std::function<void(const std::string&)> store) { name_store_ = std::move(store); }

  private:
    ChatView* view() const { return view_ ? view_() : nullptr; }

    std::shared_ptr<ChatState> state_;
    std::shared_ptr<NetCommandSender> network_;
    std::function<std::uint64_t()> now_;
    std::function<ChatView*()> view_;
    std::function<void(const std::string&)> name_store_;
};

} // namespace qm::web
