// A mixer with writable shared records, as the settings and the feed thread would write them.
#pragma once

#include <memory>
#include <vector>

#include "audio/output_mixer.hpp"
#include "feed/processing/live_deck_state.hpp"

namespace qm::audio::test {

struct MixerRig
{
    std::shared_ptr<feed::LiveDeckState> live = std::make_shared<feed::LiveDeckState>();
    std::shared_ptr<AudioSharedState> shared = std::make_shared<AudioSharedState>();
    std::shared_ptr<BeatTrigger> beat = std::make_shared<BeatTrigger>(0);
    std::shared_ptr<BeatCells> cells = std::make_shared<BeatCells>();
    std::shared_ptr<std::vector<float>> downbeat_click = std::make_shared<std::vector<float>>();
    std::shared_ptr<std::vector<float>> beat_click = std::make_shared<std::vector<float>>();

    MixerInputs inputs() const { return {shared, live, beat, cells, downbeat_click, beat_click}; }

    // Publishes the live picture with `change` applied, as the processing thread would.
    template <class Change> void set_live(Change&& change)
    {
        feed::LiveSnapshot now = live->live();
        change(now);
        live->publish_live(now);
    }

    // On air with LTC A on deck 1 and LTC B on deck 2.
    void go_live()
    {
        set_live([](feed::LiveSnapshot& l) {
            l.live_flag = true;
            l.live_deck = 1;
            l.timecode_b_deck = 2;
            l.timecode_b_valid = true;
        });
        shared->ltc_enabled = true;
    }
};

} // namespace qm::audio::test
