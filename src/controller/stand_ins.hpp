// Services the controller calls that later modules provide: waveform managers, NDI output, cue list,
// setlist, track log, cue editor link and retarget, chat state and the mediator handlers' outputs.
// The interfaces follow what those modules will offer; the stand-ins here do the least that keeps
// the program honest (a waveform load fails when the cache file is missing) and are replaced, and
// removed from this file, when their module lands.
#pragma once

#include "util/result.hpp"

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

using LoopRegion = std::optional<std::pair<double, double>>;

// One window's waveform renderers, one slot per viewer deck 0-5 (an index above 5 does nothing).
// Thread-safe: no (UI thread only).
class WaveformManager
{
  public:
    virtual ~WaveformManager() = default;
    // Records the key for the deck before reading cache/<key>.rwf, so a reload reads the same key.
    virtual Result<void> load_waveform_file(std::size_t deck, const std::string& key) = 0;
    // Reloads the file of the key recorded for the deck; nothing when none is recorded.
    virtual Result<void> reload_deck_waveform(std::size_t deck) = 0;
    virtual void load_beatgrid(std::size_t deck) = 0;
    virtual void set_loop_region(std::size_t deck, LoopRegion region) = 0;
    // The key recorded for the deck; empty when none.
    virtual std::string deck_track_key(std::size_t deck) const = 0;
    virtual void zoom_by(std::size_t deck, double factor) = 0;
    virtual void zoom_in(std::size_t deck) = 0;
    virtual void zoom_out(std::size_t deck) = 0;
    virtual void reset_zoom(std::size_t deck) = 0;
    // An image only when the deck's waveform changed since the previous call.
    virtual std::optional<QImage> render_overview_image(std::size_t deck, int width, int height) = 0;
};

// Records keys and zoom and checks that the cache file exists; renders nothing.
class WaveformManagerStandIn final : public WaveformManager
{
  public:
    explicit WaveformManagerStandIn(std::optional<std::filesystem::path> cache_dir);
    Result<void> load_waveform_file(std::size_t deck, const std::string& key) override;
    Result<void> reload_deck_waveform(std::size_t deck) override;
    void load_beatgrid(std::size_t deck) override;
    void set_loop_region(std::size_t deck, LoopRegion region) override;
    std::string deck_track_key(std::size_t deck) const override;
    void zoom_by(std::size_t deck, double factor) override;
    void zoom_in(std::size_t deck) override;
    void zoom_out(std::size_t deck) override;
    void reset_zoom(std::size_t deck) override;
    std::optional<QImage> render_overview_image(std::size_t deck, int width, int height) override;

    double zoom(std::size_t deck) const { return deck < zooms_.size() ? zooms_[deck] : 1.0; }

  private:
    Result<void> check_file(const std::string& key) const;

    std::optional<std::filesystem::path> cache_dir_;
    std::array<std::string, 6> keys_{};
    std::array<double, 6> zooms_{1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
};

// Zoom limits every waveform manager keeps.
inline constexpr double kZoomStep = 1.5;
inline constexpr double kMinZoom = 0.1;

// The NDI output; present only while it runs. Each call queues a command and drops it when the
// NDI queue is full. Thread-safe: yes.
class NdiOutput
{
  public:
    virtual ~NdiOutput() = default;
    virtual void load_waveform(std::size_t deck, const std::string& key) = 0;
    virtual void load_beatgrid(std::size_t deck, const std::string& key) = 0;
    virtual void set_track_text(std::size_t deck, const std::string& title, const std::string& artist) = 0;
    virtual void try_load_cues(std::size_t deck, const std::string& key) = 0;
};

// The NDI output behind its read-write lock; `output` is empty while NDI is off.
struct SharedNdiOutput
{
    std::shared_mutex mutex;
    std::shared_ptr<NdiOutput> output;
};

// One cue of the cue list.
struct StoredCue
{
    std::string label;
    double time = 0.0;
    double beatgrid = 0.0;
    std::uint32_t id = 0;
    bool beat_sync = false;
};

// The cue list: titles in order of arrival, and each title's cues sorted by time.
// Thread-safe: no (callers hold SharedCuelist's lock).
class CuelistManager
{
  public:
    using TrackMap = std::map<std::string, std::vector<StoredCue>>;

    // The track's cues sorted by time, or none when it has no entry.
    const std::vector<StoredCue>* cues_for_track(std::string_view title) const;
    // Appends an unlabeled cue with the next id; keeps the track's cues sorted by time.
    std::uint32_t add_cue(const std::string& title, double time, double beatgrid);
    const TrackMap& tracks() const { return tracks_; }

  private:
    std::vector<std::string> titles_;
    TrackMap tracks_;
    std::uint32_t next_id_ = 0;
};

struct SharedCuelist
{
    std::shared_mutex mutex;
    CuelistManager manager;
};

// The setlist: titles with their start offsets at the same index.
// Thread-safe: no (callers hold SharedSetlist's lock).
class SetlistManager
{
  public:
    struct Match
    {
        bool fuzzy = false;
        double offset = 0.0;
    };
    // Skips, with an INFO line, a title already present.
    void add_track(const std::string& title, double offset);
    // Exact title only in this stand-in; (false, 0) when absent.
    Match find_track_offset(std::string_view title) const;
    const std::vector<std::string>& titles() const { return titles_; }
    const std::vector<double>& offsets() const { return offsets_; }

  private:
    std::vector<std::string> titles_;
    std::vector<double> offsets_;
};

struct SharedSetlist
{
    std::mutex mutex;
    SetlistManager manager;
};

// The played-track log. Thread-safe: no (UI thread only).
class TrackLogger
{
  public:
    virtual ~TrackLogger() = default;
    virtual void record_track_change(const std::string& title, const std::string& artist,
                                     const std::string& album, std::uint8_t deck) = 0;
    virtual Result<void> flush_to_file() = 0;
};

// Keeps the events in memory; a flush empties the queue and writes nothing.
class TrackLoggerStandIn final : public TrackLogger
{
  public:
    struct Event
    {
        std::string title, artist, album;
        std::uint8_t deck = 0;
    };
    void record_track_change(const std::string& title, const std::string& artist, const std::string& album,
                             std::uint8_t deck) override;
    Result<void> flush_to_file() override;

    std::vector<Event> pending;
    int flush_count = 0;
};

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
