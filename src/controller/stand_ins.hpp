// Services the controller calls that later modules provide: cue editor link and retarget, chat state and the
// mediator handlers' outputs. The interfaces follow what those modules will offer; the stand-ins here do the
// least that keeps the program honest and are replaced, and removed from this file, when their module lands.
#pragma once

#include "ndi/ndi_output.hpp"
#include "project/cue_list.hpp"
#include "project/setlist.hpp"
#include "project/track_log.hpp"
#include "util/result.hpp"
#include "waveform/waveform_manager.hpp"

#include <QImage>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::controller {

// The waveform managers' interface lives with the waveform module; the controller names it here.
using LoopRegion = waveform::LoopRegion;
using WaveformManager = waveform::WaveformManager;

// Which deck the cue editor follows and which track it shows. Single-threaded (UI thread).
struct CueEditorLinkState
{
    bool linked = false;
    std::size_t deck = 0;
    std::string title;
    // The copy the display refresh reads, written together with the two above.
    bool linked_copy = false;
    std::size_t deck_copy = 0;
};

// Points the cue editor at a track: (linked, deck index 0-5, title, artist, track key).
using RetargetCueEditor = std::function<void(bool linked, std::size_t deck, const std::string& title,
                                             const std::string& artist, const std::string& key)>;

// The cue editor's share of a waveform (true) or beat-grid (false) arrival for its track, and its
// model refresh after a cue edit; the cue editor module provides both.
struct CueEditorHooks
{
    RetargetCueEditor retarget;
    std::function<void(const std::string& key, bool is_waveform)> on_arrival;
    std::function<void(const std::string& title)> refresh_models;
    std::function<void(LoopRegion region)> set_loop_region;
};

// A received chat message.
struct ChatMessage
{
    std::string sender;
    std::string text;
    std::int64_t timestamp = 0; // UNIX seconds
};

// The chat ciphers and history. Thread-safe: yes.
class ChatState
{
  public:
    virtual ~ChatState() = default;
    // The decrypted message, or an error when the datagram does not decrypt or decode.
    virtual Result<ChatMessage> receive(const std::vector<std::uint8_t>& datagram) = 0;
    virtual void append_history(const ChatMessage& message) = 0;
};

// Has no key: every datagram fails to decrypt.
class ChatStateStandIn final : public ChatState
{
  public:
    Result<ChatMessage> receive(const std::vector<std::uint8_t>& datagram) override;
    void append_history(const ChatMessage& message) override;
};

// Where the mediator handlers' notices go besides the live deck state: the script events
// DeckSelected and Live, and the TCNet node's live layer (only while it runs). Posts never wait.
// Thread-safe: yes.
class MediatorOutputs
{
  public:
    virtual ~MediatorOutputs() = default;
    virtual void post_deck_selected(std::uint8_t deck) = 0;
    virtual void post_live(bool on) = 0;
    virtual bool tcnet_running() const = 0;
    virtual void post_tcnet_live_layer(std::uint8_t deck) = 0;
};

class MediatorOutputsStandIn final : public MediatorOutputs
{
  public:
    void post_deck_selected(std::uint8_t) override {}
    void post_live(bool) override {}
    bool tcnet_running() const override { return false; }
    void post_tcnet_live_layer(std::uint8_t) override {}
};

} // namespace qm::controller
