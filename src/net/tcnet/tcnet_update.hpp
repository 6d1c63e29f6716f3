// The TCNet data queue: the layer updates other threads post for the master node.
#pragma once

#include "logging/rate_limit.hpp"
#include "net/tcnet/tcnet_feed.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace qm::tcnet {

namespace update {

// A time packet of viewer deck layer - 1.
struct LayerValues
{
    double position = 0.0; // s
    double length = 0.0;   // s
    double bpm = 0.0;
    double pitch = 1.0; // speed ratio
    std::uint8_t layer = 0;
    std::uint8_t beat = 0;
    bool operator==(const LayerValues&) const = default;
};

struct LayerTexts
{
    std::string artist;
    std::string title;
    std::uint8_t layer = 0;
    bool operator==(const LayerTexts&) const = default;
};

// 1 to 6 selects the deck layer 7 follows; 0 (no live deck) keeps the previous one.
struct LiveLayer
{
    std::uint8_t deck = 0;
    bool operator==(const LiveLayer&) const = default;
};

// Upfaders A to D and the crossfader, nominally 0 to 1.
struct Mixer
{
    std::array<double, 4> channels{};
    double crossfader = 0.0;
    bool operator==(const Mixer&) const = default;
};

} // namespace update

using TcnetUpdate = std::variant<update::LayerValues, update::LayerTexts, update::LiveLayer, update::Mixer>;

// The bounded data queue between the producers and the node. It belongs to the TCNet service and outlives
// every node run, so a node started later takes what is still waiting. A full queue drops the new update
// with a rate-limited WARN: a node that failed to bind stays "running" for the producers until the next
// restart.
// Thread-safe: yes; posts never wait.
class TcnetUpdateQueue final : public TcnetFeedSink
{
  public:
    static constexpr std::size_t kCapacity = 1024;

    explicit TcnetUpdateQueue(std::size_t capacity = kCapacity) : capacity_(capacity) {}

    // False when the queue was full and the update was dropped.
    bool post(TcnetUpdate update);
    void post_live_layer(std::uint8_t deck) { (void)post(update::LiveLayer{deck}); }

    // Everything queued, in queue order; the queue is left empty.
    std::vector<TcnetUpdate> take_all();
    std::size_t size() const;

    void post_deck_status(std::uint8_t deck, double position, double length, double bpm, double pitch,
                          std::uint8_t beat, bool playing) override;
    void post_levels(double upfader_a, double upfader_b, double upfader_c, double upfader_d,
                     double crossfader) override;
    void post_track(std::string artist, std::string title, std::uint8_t deck) override;

  private:
    mutable std::mutex mutex_;
    std::deque<TcnetUpdate> items_;
    std::size_t capacity_;
    bool reported_full_ = false;   // one WARN line per spell of drops,
    log::RateLimit full_lines_{1}; // and one per interval at most
};

} // namespace qm::tcnet
