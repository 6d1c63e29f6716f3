// The chat on the UI thread: the feed group's messages that decrypt reach the web viewer's feed, the
// history and the chat window, whose recipients follow the feed's sources.
#pragma once

#include "feed/live/feed_events.hpp"
#include "messages/command_sender.hpp"
#include "messages/queue_policy.hpp"
#include "web/chat_cipher.hpp"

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

// The chat window as the chat sees it: its recipients and each message received, with its time.
class ChatView
{
  public:
    virtual ~ChatView() = default;
    virtual void set_chat_recipients(const std::vector<std::string>& recipients) = 0;
    virtual void append_chat_message(const std::string& sender, const std::string& text,
                                     const std::string& time) = 0;
};

// A message's time as the chat window shows it ("1970-01-02 01:01:01"); a stamp outside the years
// 1970 to 9999 shows the current time. Thread-safe: yes.
std::string chat_time_text(std::int64_t timestamp);

// Thread-safe: no (the UI thread).
class Chat
{
  public:
    // `state` null: nothing is received; `network` null: nothing reaches the web viewer's feed.
    Chat(std::shared_ptr<ChatState> state, std::shared_ptr<NetCommandSender> network);

    // A chat datagram of the feed group, still encrypted: one that does not decrypt is dropped; one
    // that does goes on, as it came, to the web viewer's feed, then into the history and the window.
    void receive(const std::vector<std::uint8_t>& datagram);
    // The feed's sources as the source pickers list them: the recipients are everyone, then each.
    void show_sources(const std::vector<std::string>& addresses);
    // Where the chat window is found once it exists; it returns null while there is none.
    void set_view(std::function<ChatView*()> view) { view_ = std::move(view); }

  private:
    ChatView* view() const { return view_ ? view_() : nullptr; }

    std::shared_ptr<ChatState> state_;
    std::shared_ptr<NetCommandSender> network_;
    std::function<ChatView*()> view_;
};

} // namespace qm::web
