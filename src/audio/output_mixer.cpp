// Mixing LTC A, LTC B and the click frame by frame into the routed channels.
#include "audio/output_mixer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm::audio {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr std::uint8_t kDownbeat = 1;
constexpr std::size_t kMaskBits = 32;

bool mask_has(std::uint32_t mask, std::size_t channel)
{
    return ((mask >> (channel % kMaskBits)) & 1u) != 0;
}

std::uint32_t countdown_frames(double frames)
{
    if (!(frames > 0.0)) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::min(frames, double{std::numeric_limits<std::uint32_t>::max()}));
}

} // namespace

OutputMixer::OutputMixer(MixerInputs inputs, double sample_rate, std::size_t channel_count, double frame_rate)
    : inputs_(std::move(inputs)), ltc_a_(new_ltc_encoder(sample_rate, frame_rate)),
      ltc_b_(new_ltc_encoder(sample_rate, frame_rate)), sample_rate_(sample_rate),
      channel_count_(channel_count), gain_a_(channel_count), gain_b_(channel_count),
      gain_click_(channel_count)
{
    ltc_a_.status_changes = &inputs_.shared->ltc_status_changes;
    ltc_b_.status_changes = &inputs_.shared->ltc_status_changes;
}

void OutputMixer::take_beat(bool metronome_enabled, std::int32_t offset)
{
    // Taken even with the metronome off, so switching it on never plays a stale beat.
    const std::uint8_t beat = inputs_.beat_trigger->exchange(0, kRelaxed);
    if (!metronome_enabled || beat == 0) {
        return;
    }
    if (offset > 0) {
        click_countdown_ = static_cast<std::uint32_t>(offset);
        pending_downbeat_ = beat == kDownbeat;
        click_pending_ = true;
    } else if (offset == 0) {
        click_downbeat_ = beat == kDownbeat;
        click_position_ = 0;
        click_playing_ = true;
        click_pending_ = false;
    } else {
        // An early click belongs to the next beat: due one beat period from now, |offset| frames ahead.
        const std::uint32_t period_us = inputs_.beat_cells->beat_period_us.load(kRelaxed);
        if (period_us == 0) {
            return;
        }
        const double period_frames = std::trunc(static_cast<double>(period_us) * sample_rate_ / 1'000'000.0);
        click_countdown_ = countdown_frames(period_frames + static_cast<double>(offset));
        pending_downbeat_ = inputs_.beat_cells->phase_flag.load(kRelaxed);
        click_pending_ = true;
    }
}

void OutputMixer::count_down_click()
{
    if (click_pending_) {
        if (click_countdown_ > 0) {
            --click_countdown_;
        } else {
            click_downbeat_ = pending_downbeat_;
            click_position_ = 0;
            click_playing_ = true;
            click_pending_ = false;
        }
    }
}

StreamDemand OutputMixer::mix_output_buffer(std::span<float> block)
{
    const AudioSharedState& shared = *inputs_.shared;
    const feed::LiveView& live = *inputs_.live;
    // One published live picture for the whole buffer (a copy: the LTC tracks take newer ones at their
    // frame boundaries).
    const feed::LiveSnapshot now = live.audio_live();
    const bool live_on = now.live_flag;
    const std::uint8_t live_deck = now.live_deck;
    const std::uint8_t deck_b = now.timecode_b_deck;
    const bool b_active = now.timecode_b_valid;
    const float timecode_gain = shared.timecode_gain.load(kRelaxed);
    const float metronome_gain = shared.metronome_gain.load(kRelaxed);
    const std::uint32_t mask_a = shared.ltc_channel_mask.load(kRelaxed);
    const std::uint32_t mask_b = shared.ltc_b_channel_mask.load(kRelaxed);
    const std::uint32_t mask_click = shared.metro_channel_mask.load(kRelaxed);
    const bool ltc_enabled = shared.ltc_enabled.load(kRelaxed);
    const bool metronome_enabled = shared.metronome_enabled.load(kRelaxed);
    const std::int32_t offset = shared.metronome_offset_samples.load(kRelaxed);

    const bool run_a = live_on && ltc_enabled && ltc_a_.encoder;
    const bool run_b = live_on && ltc_enabled && b_active && ltc_b_.encoder;
    // Off air only the metronome may sound, so both timecode factors drop to zero.
    for (std::size_t c = 0; c < channel_count_; ++c) {
        gain_a_[c] = live_on && mask_has(mask_a, c) ? timecode_gain : 0.0F;
        gain_b_[c] = live_on && mask_has(mask_b, c) ? timecode_gain : 0.0F;
        gain_click_[c] = metronome_enabled && mask_has(mask_click, c) ? metronome_gain : 0.0F;
    }

    const bool was_idle = idle_;
    idle_ = !(live_on && ltc_enabled) && !metronome_enabled;
    // The beat is taken either way; after a rest it may be old, so it is not played.
    take_beat(metronome_enabled && !was_idle, offset);
    if (idle_) {
        // A click the metronome switched off would have gone on silently; it is over by the next call.
        click_pending_ = false;
        click_playing_ = false;
    }

    auto& status = *inputs_.shared;
    const LtcSource source_a{live, false, live_deck};
    const LtcSource source_b{live, true, deck_b};
    const std::vector<float>& downbeat = *inputs_.downbeat_click;
    const std::vector<float>& beat = *inputs_.beat_click;

    const std::size_t frames = channel_count_ == 0 ? 0 : block.size() / channel_count_;
    float* out = block.data();
    for (std::size_t f = 0; f < frames; ++f) {
        count_down_click();
        float a = 0.0F;
        if (run_a) {
            a = ltc_a_.next_sample(source_a, status.ltc_a);
        } else {
            ltc_a_.reset(status.ltc_a);
        }
        float b = 0.0F;
        if (run_b) {
            b = ltc_b_.next_sample(source_b, status.ltc_b);
        } else {
            ltc_b_.reset(status.ltc_b);
        }
        float m = 0.0F;
        if (click_playing_) {
            const std::vector<float>& sound = click_downbeat_ ? downbeat : beat;
            if (click_position_ < sound.size()) {
                m = sound[click_position_++];
            } else {
                click_playing_ = false;
            }
        }
        for (std::size_t c = 0; c < channel_count_; ++c) {
            *out++ = a * gain_a_[c] + b * gain_b_[c] + m * gain_click_[c];
        }
    }
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(frames * channel_count_), block.end(), 0.0F);
    return idle_ ? StreamDemand::kIdle : StreamDemand::kPlay;
}

} // namespace qm::audio
