// The display refresh tick and its timecode text.
#include "controller/display_refresh.hpp"

#include "util/timecode.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace qm::controller {

namespace {

// Brings the windows up to date with the live picture, one tick at a time. A tick reads the change
// counter and the snapshots, takes at most one queued command, builds the values of six decks and
// hands them to the views as one frame, then updates Timecode B's window. Between ticks the object
// keeps the last texts, BPMs, change count and visible windows; comparing with them tells the
// views what changed and the caller whether there was work. The free functions turn seconds into
// text and fractions.
constexpr double kFieldMax = 255.0;

std::uint32_t saturate_field(double value)
{
    if (!(value > 0.0)) {
        return 0; // NaN and negatives
    }
    // The cap comes before the cast, because converting a double too large for the target type is
    // undefined. 300.0 gives 255.
    return static_cast<std::uint32_t>(std::min(value, kFieldMax));
}

void append_field(std::string& out, std::uint32_t value)
{
    char digits[4];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec; // 0-255 always fits
    // Pads to two digits but never cuts: 7 gives "07" and 120 stays "120".
    if (end - digits < 2) {
        out.push_back('0');
    }
    out.append(digits, end);
}

// Timecode B's window: its text, deck, deck count and live mark, each written only when it changed.
void show_timecode_b(TimecodeBView& tcb, const feed::LiveSnapshot& now,
                     const feed::LiveConfiguration& configuration)
{
    const bool active = now.timecode_b_valid;
    const QString text =
        active ? QString::fromLatin1(display_timecode_text(now.timecode_b_seconds, configuration.frame_rate))
               : QStringLiteral("--:--:--:--");
    if (tcb.timecode_b_text() != text) {
        tcb.set_timecode_b_text(text);
    }
    const int deck = now.timecode_b_deck;
    if (tcb.timecode_b_deck() != deck) {
        tcb.set_timecode_b_deck(deck);
    }
    const int count = std::clamp<int>(configuration.deck_count, 1, 6);
    if (tcb.timecode_b_deck_count() != count) {
        tcb.set_timecode_b_deck_count(count);
    }
    const bool tcb_live = active && now.live_flag;
    if (tcb.timecode_b_live() != tcb_live) {
        tcb.set_timecode_b_live(tcb_live);
    }
}

} // namespace

std::string display_timecode_text(double t, double rate)
{
    double whole = std::floor(t);
    const double frames_real = std::round((t - whole) * rate);
    std::uint32_t frames = saturate_field(frames_real);
    const std::uint32_t base = timecode_label_base(rate);
    // With a rate and a base of 25, 9.99 s gives round(24.75) = 25 frames, a label that does not
    // exist, so the text becomes 00:00:10:00.
    if (frames >= base) {
        // Rounds up into the next second: show that second's first frame.
        whole += 1.0;
        frames = std::min(frames - base, base - 1);
    }
    std::string out;
    out.reserve(12);
    // Hours do not wrap at 24: 90000 s reads 25:00:00:00. For 3725 s the fields are 1, then 125 /
    // 60 = 2, then 5.
    append_field(out, saturate_field(std::floor(whole / 3600.0)));
    out.push_back(':');
    append_field(out, saturate_field(std::floor(std::fmod(whole, 3600.0) / 60.0)));
    out.push_back(':');
    append_field(out, saturate_field(std::floor(std::fmod(whole, 60.0))));
    out.push_back(':');
    append_field(out, frames);
    return out;
}

double remaining_seconds(double position, double length)
{
    const double left = length - position;
    return left > 0.0 ? left : 0.0; // NaN fails the test
}

float played_fraction(double position, double length)
{
    // A NaN position would pass through clamp unchanged, so it is refused here, and the length
    // test keeps zero and NaN out of the division.
    if (!std::isfinite(position) || !(length > 0.0)) {
        return 0.0F;
    }
    return static_cast<float>(std::clamp(position / length, 0.0, 1.0));
}

DisplayRefresh::DisplayRefresh(DisplayRefreshContext context) : context_(std::move(context)) {}

// Takes at most one command, so two toggles queued for the same deck show on successive ticks
// instead of cancelling out within one. The result is true for an ignored command too.
bool DisplayRefresh::take_one_command()
{
    if (!context_.queue) {
        return false;
    }
    auto command = context_.queue->try_receive();
    if (!command) {
        return false;
    }
    if (const auto* toggle = std::get_if<app_command::ToggleRemainingTime>(&*command)) {
        // Deck 0 must not get through: 0 - 1U wraps far past the end of remaining_.
        if (toggle->deck >= 1 && toggle->deck <= 6) {
            remaining_[toggle->deck - 1U] = !remaining_[toggle->deck - 1U];
        }
    }
    return true;
}

std::uint32_t DisplayRefresh::visible_windows() const
{
    ControllerWindows& windows = *context_.windows;
    std::uint32_t bits = 0;
    const auto mark = [&bits](bool visible, unsigned bit) {
        if (visible) {
            bits |= 1U << bit;
        }
    };
    for (std::size_t n = 0; n < 6; ++n) {
        const BridgeWindow* deck_window = windows.deck_window(n);
        mark(deck_window != nullptr && deck_window->is_visible(), static_cast<unsigned>(n));
    }
    const BridgeWindow* overlay = windows.timecode_overlay_window();
    mark(overlay != nullptr && overlay->is_visible(), ui::kRefreshOverlay);
    const TimecodeBView* tcb = windows.timecode_b_window();
    mark(tcb != nullptr && tcb->is_visible(), ui::kRefreshTimecodeB);
    // The main window counts as soon as it exists, shown or not, whereas the other windows must be
    // visible. Deck windows hold bits 0 to 5.
    mark(windows.main_window() != nullptr, ui::kRefreshMain);
    return bits;
}

bool DisplayRefresh::tick()
{
    const feed::LiveView& live = *context_.live;
    ControllerWindows& windows = *context_.windows;
    // Read before the words: a change made while this tick copies them counts for the next tick.
    const std::uint64_t changes = context_.display ? context_.display->changes() : last_changes_ + 1;
    const std::uint32_t visible = visible_windows();
    // A window that opens or closes counts as work even when the live data stood still. Without a
    // display counter, changes is last_changes_ + 1, so each tick counts as busy.
    bool busy = changes != last_changes_ || visible != last_visible_;
    last_changes_ = changes;
    last_visible_ = visible;
    // One publish each of the live picture and of the configuration for the whole tick.
    const feed::LiveSnapshot now = live.live();
    const feed::LiveConfiguration configuration = live.configuration();
    const double rate = configuration.frame_rate;
    // The call stands left of the || on purpose: on the right, a busy tick would skip it and leave
    // the command in the queue.
    busy = take_one_command() || busy;
    // The last level each fader reached since the last tick; the ones in between are never shown.
    const std::uint8_t levels_changed = context_.fader_levels ? context_.fader_levels->take_changed() : 0;
    busy = busy || levels_changed != 0;

    const bool main_there = (visible & (1U << ui::kRefreshMain)) != 0;
    std::array<ui::RefreshDeck, 6> decks;
    std::array<double, 6> levels{};
    // The decks point into these images through shown.overview, so they have to stay alive and in
    // place until show_frame has returned.
    std::array<std::optional<QImage>, 6> overviews;
    std::uint8_t texts_changed = 0;
    std::uint8_t bpms_changed = 0;
    for (std::size_t i = 0; i < decks.size(); ++i) {
        // One publish of the deck: its title, position, length, BPM and beat belong together.
        feed::DeckSnapshot deck = live.deck_snapshot(i);
        ui::RefreshDeck& shown = decks[i];
        shown.remaining = remaining_[i];
        const double t = shown.remaining ? remaining_seconds(deck.position, deck.length) : deck.position;
        shown.time_text = QString::fromLatin1(display_timecode_text(t, rate));
        shown.bpm = deck.bpm;
        shown.beat = deck.beat;
        shown.fraction = played_fraction(deck.position, deck.length);
        shown.position = deck.position;
        shown.title = std::move(deck.title);
        if (context_.fader_levels) {
            levels[i] = context_.fader_levels->level(i);
        }
        if (!main_there) {
            continue; // the caches hold what the main window was last given
        }
        if (context_.main_waveforms != nullptr) {
            overviews[i] = context_.main_waveforms->render_overview_image(i, kOverviewWidth, kOverviewHeight);
            // No image leaves overview as it was and does not count as work.
            if (overviews[i]) {
                busy = true;
                shown.overview = &*overviews[i];
            }
        }
        // Changes in decks 0 and 3 give 0b1001. The comparison is on the formatted text, so
        // movement within one frame sets no bit.
        const auto bit = static_cast<std::uint8_t>(1U << i);
        if (shown.time_text != last_deck_texts_[i]) {
            last_deck_texts_[i] = shown.time_text;
            texts_changed |= bit;
        }
        if (shown.bpm != last_bpms_[i]) {
            last_bpms_[i] = shown.bpm;
            bpms_changed |= bit;
        }
    }
    bool live_text_changed = false;
    if (main_there) {
        QString live_text = QString::fromLatin1(display_timecode_text(now.live_seconds, rate));
        live_text_changed = live_text != last_live_text_;
        if (live_text_changed) {
            last_live_text_ = std::move(live_text);
        }
    }

    windows.views().show_frame(ui::RefreshFrame{.decks = decks,
                                                .shown_time_texts = last_deck_texts_,
                                                .levels = levels,
                                                .levels_changed = levels_changed,
                                                .has_levels = context_.fader_levels != nullptr,
                                                .time_texts_changed = texts_changed,
                                                .bpms_changed = bpms_changed,
                                                .live_text = last_live_text_,
                                                .live_text_changed = live_text_changed,
                                                .live_flag = now.live_flag,
                                                .windows = visible});

    // Uses the same now and configuration as the frame above, so both show the same moment.
    if (TimecodeBView* tcb = windows.timecode_b_window(); tcb != nullptr && tcb->is_visible()) {
        show_timecode_b(*tcb, now, configuration);
    }
    return busy;
}

} // namespace qm::controller
