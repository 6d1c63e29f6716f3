// The TCNet data queue and the feed's messages mapped onto it.
#include "net/tcnet/tcnet_update.hpp"

#include "logging/net_log.hpp"

namespace qm::tcnet {

bool TcnetUpdateQueue::post(TcnetUpdate update)
{
    bool report = false;
    {
        std::lock_guard lock(mutex_);
        if (items_.size() < capacity_) {
            items_.push_back(std::move(update));
            return true;
        }
        report = !std::exchange(reported_full_, true);
    }
    // A WARN per spell of drops, and at most one per interval however often the node drains and fills.
    if (report) {
        if (const auto suppressed = full_lines_.admit()) {
            log::net_log().warn(
                "TCNet data queue is full ({} updates); dropping updates until the node drains "
                "it{}",
                capacity_, log::suppressed_note(*suppressed));
        }
    }
    return false;
}

std::vector<TcnetUpdate> TcnetUpdateQueue::take_all()
{
    std::lock_guard lock(mutex_);
    std::vector<TcnetUpdate> out(std::make_move_iterator(items_.begin()),
                                 std::make_move_iterator(items_.end()));
    items_.clear();
    reported_full_ = false;
    return out;
}

std::size_t TcnetUpdateQueue::size() const
{
    std::lock_guard lock(mutex_);
    return items_.size();
}

// The node derives the layer state from the positions, so `playing` is not carried.
void TcnetUpdateQueue::post_deck_status(std::uint8_t deck, double position, double length, double bpm,
                                        double pitch, std::uint8_t beat, bool playing)
{
    (void)playing;
    (void)post(update::LayerValues{position, length, bpm, pitch, deck, beat});
}

void TcnetUpdateQueue::post_levels(double upfader_a, double upfader_b, double upfader_c, double upfader_d,
                                   double crossfader)
{
    (void)post(update::Mixer{{upfader_a, upfader_b, upfader_c, upfader_d}, crossfader});
}

void TcnetUpdateQueue::post_track(std::string artist, std::string title, std::uint8_t deck)
{
    (void)post(update::LayerTexts{std::move(artist), std::move(title), deck});
}

} // namespace qm::tcnet
