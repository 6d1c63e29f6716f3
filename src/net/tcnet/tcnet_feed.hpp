// What the TCNet master takes from the feed, and the feed events it takes them from.
#pragma once

#include "feed/live/feed_events.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace qm::tcnet {

// The TCNet master's feed. Thread-safe: yes.
class TcnetFeedSink
{
  public:
    virtual ~TcnetFeedSink() = default;
    virtual void post_deck_status(std::uint8_t deck, double position, double length, double bpm, double pitch,
                                  std::uint8_t beat, bool playing) = 0;
    virtual void post_levels(double upfader_a, double upfader_b, double upfader_c, double upfader_d,
                             double crossfader) = 0;
    virtual void post_track(std::string artist, std::string title, std::uint8_t deck) = 0;
};

// Maps the processing thread's events to the TCNet master's feed, only while the master runs (a missing
// sink or flag reads as not running). Thread-safe: no (the processing thread).
class TcnetFeedEvents final : public feed::FeedEventListener
{
  public:
    TcnetFeedEvents(std::shared_ptr<TcnetFeedSink> sink, std::shared_ptr<const std::atomic<bool>> running)
        : sink_(std::move(sink)), running_(std::move(running))
    {
    }
    void on_deck_time(const feed::DeckTime& e) override
    {
        if (running()) {
            sink_->post_deck_status(e.deck, e.position, e.length, e.bpm, e.pitch, e.beat, e.bpm > 0.0);
        }
    }
    void on_track_metadata(const feed::TrackMetadata& e) override
    {
        if (running()) {
            sink_->post_track(e.artist, e.title, e.deck);
        }
    }
    // TCNet carries the first four upfaders.
    void on_mixer_levels(const feed::MixerLevels& e) override
    {
        if (running()) {
            sink_->post_levels(e.upfaders[0], e.upfaders[1], e.upfaders[2], e.upfaders[3], e.crossfader);
        }
    }

  private:
    bool running() const { return sink_ && running_ && running_->load(std::memory_order_relaxed); }

    std::shared_ptr<TcnetFeedSink> sink_;
    std::shared_ptr<const std::atomic<bool>> running_;
};

} // namespace qm::tcnet
