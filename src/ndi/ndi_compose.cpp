// The NDI frame's layout: easing, lanes, overlay, cue labels, texts and the decks' waveform passes.
#include "ndi/ndi_compose.hpp"

#include "ndi/ndi_deck_data.hpp"

#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace qm::ndi {

namespace {

using waveform::Rgba;

// Vertex colours are linear light; the 8-bit sRGB values they stand for are in the comments.
constexpr Rgba kLaneBackground{0.012983f, 0.012983f, 0.012983f, 1.0f}; // (30, 30, 30)
constexpr Rgba kWaveformArea{0.0f, 0.0f, 0.0f, 1.0f};
constexpr Rgba kLivePanel{0.0451862f, 0.1144354f, 0.0451862f, 1.0f}; // (60, 95, 60)
constexpr Rgba kPanel{0.031896f, 0.031896f, 0.031896f, 1.0f};        // (50, 50, 50)
constexpr Rgba kBeatLit{0.0030353f, 0.1274377f, 1.0f, 1.0f};         // (10, 100, 255)
constexpr Rgba kBeatUnlit{0.3049874f, 0.3049874f, 0.3049874f, 1.0f}; // (150, 150, 150)
constexpr Rgba kPlayhead{1.0f, 1.0f, 1.0f, 0.85f};
constexpr Rgba kHotCueFlag{0.34f, 0.85f, 0.34f, 0.9f};
constexpr Rgba kCueFlag{0.85f, 0.34f, 0.34f, 0.9f};
constexpr NdiTextColour kCueLabelText{20, 20, 20};
constexpr NdiTextColour kReadoutText{210, 210, 210};
constexpr NdiTextColour kTrackText{230, 230, 230};

// Gaps above this are taken as jumps and not eased; a gap of exactly one second is still eased.
constexpr double kJumpSeconds = 1.0;
// The share is taken per frame, so the easing speed follows the frame rate: a gap of 0.8 s shrinks
// to 0.6 s, then 0.45 s, and so on.
constexpr double kEaseShare = 0.25;
// The line height of the 15-pixel track texts.
constexpr float kTrackLine = 17.25f;
// Two track lines and 2 pixels to spare: 2 x 17.25 + 2 = 36.5, enough for the "Artist:" heading
// and one line of name.
constexpr float kArtistBoxHeight = 36.5f;
constexpr float kCueFlagHeight = 14.65f;
constexpr float kCueLabelReach = 200.0f; // a cue this far left of the area keeps its label

void push_text(std::vector<NdiText>& texts, std::string text, NdiFont font, float size, float left, float top,
               float width, float height, const NdiTextColour& colour, bool right_aligned = false)
{
    // Sizes computed by subtraction can fall below zero in small lanes; clamping them here keeps
    // every clip box from being inverted.
    texts.push_back(NdiText{std::move(text), font, size, left, top, std::max(width, 0.0f),
                            std::max(height, 0.0f), colour, right_aligned});
}

// Fits title and artist between the beat boxes and the offset timecode. In a 720-pixel frame, two
// lanes give a content height of 324 and (290 - 6 - 44) / 17.25 = 13 whole lines, so both get
// headed blocks; five lanes leave 2 lines and six lanes leave 1, which use the joined form below.
void push_track_texts(std::vector<NdiText>& texts, const NdiDeckTexts& deck, const NdiLaneGeometry& g,
                      float y)
{
    const float lower = y + g.content_height - 34.0f; // the top of the offset timecode
    const float first = y + 44.0f;                    // the first line below the beat boxes
    // The 6 is the gap kept above the timecode. At least one line is used even when the lane has
    // no room for it.
    const int lines = std::max(1, static_cast<int>(std::floor((lower - 6.0f - first) / kTrackLine)));
    // Four lines are the least that hold a heading and a line of text for both title and artist.
    if (lines >= 4) {
        // The artist block is anchored to the bottom and the title gets what is left above it,
        // less a 6-pixel gap; with two lanes that is 197.5 pixels, or 11 lines.
        const float artist_top = std::max(lower - 6.0f - kArtistBoxHeight, first);
        const int title_lines = std::max(
            1, static_cast<int>(std::floor(std::max(artist_top - 6.0f - first, kTrackLine) / kTrackLine)));
        push_text(texts, "Track:\n" + deck.title, NdiFont::sans_serif, 15.0f, g.text_left, first,
                  g.text_width, static_cast<float>(title_lines) * kTrackLine + 2.0f, kTrackText);
        push_text(texts, "Artist:\n" + deck.artist, NdiFont::sans_serif, 15.0f, g.text_left, artist_top,
                  g.text_width, kArtistBoxHeight, kTrackText);
        return;
    }
    std::string text;
    // With both texts present they take a line each when two lines fit, else share one with a
    // dash. With one missing the other stands alone without a separator, and with both missing an
    // empty text is pushed.
    if (!deck.title.empty() && !deck.artist.empty()) {
        text = deck.title + (lines >= 2 ? "\n" : " \u2014 ") + deck.artist;
    } else {
        text = deck.title.empty() ? deck.artist : deck.title;
    }
    push_text(texts, std::move(text), NdiFont::sans_serif, 15.0f, g.text_left, first, g.text_width,
              static_cast<float>(lines) * kTrackLine + 2.0f, kTrackText);
}

void push_cue_labels(NdiFramePlan& plan, const NdiRenderer& renderer, std::size_t k, const NdiLaneGeometry& g,
                     float y)
{
    const NdiDeck& deck = renderer.decks[k];
    // The same test guards the cue lines, so a label is not placed where its line could not be; it
    // also keeps `ndi_track_x` from dividing by zero for a one-frame waveform.
    if (!deck.waveform || !ndi_lines_placeable(*deck.waveform) || deck.cues.empty()) {
        return;
    }
    const float playhead = ndi_track_x(renderer.shown_position[k], *deck.waveform);
    const float zoom = renderer.zoom[k];
    const auto width = static_cast<float>(renderer.width);
    const auto height = static_cast<float>(renderer.height);
    for (const feed::BrvCue& cue : deck.cues) {
        if (cue.name.empty()) {
            continue;
        }
        // This repeats in pixels what the deck's uniforms do to the cue line, so flag and line
        // move together. The scaled distance from the playhead runs from -1 to +1 across the
        // waveform area; at 1280 pixels wide a cue right at the playhead gives (0 + 1) x 887.04 /
        // 2 + 6.4 = 449.92.
        const float x =
            ((ndi_track_x(cue.time, *deck.waveform) - playhead) * zoom + 1.0f) * g.waveform_width * 0.5f +
            g.margin;
        // Written as a negated range so that a NaN position is skipped too.
        if (!(x >= g.margin - kCueLabelReach && x <= g.waveform_right)) {
            continue;
        }
        std::size_t characters = 0;
        std::string label = ndi_cue_label(cue.name, characters);
        // The width is estimated from the character count, not measured: 24 characters give 24 x
        // 6.3 + 8 = 159.2 pixels, which stays below the 200-pixel reach.
        const float label_width = std::min(static_cast<float>(characters) * 6.3f + 8.0f, g.waveform_width);
        // Keeps the whole flag inside the waveform area. At 1280 wide, a cue at x = -100 has its
        // flag at the left margin, 6.4, and a 159.2-pixel flag for a cue at x = 890 is pulled back
        // to 734.24 so that it ends at 893.44.
        const float label_left = std::min(std::max(x, g.margin), g.waveform_right - label_width);
        push_ndi_rect(width, height, plan.overlay, cue.hotcue ? kHotCueFlag : kCueFlag, label_left, y,
                      label_width, kCueFlagHeight);
        push_text(plan.texts, std::move(label), NdiFont::sans_serif, 11.0f, label_left + 4.0f, y + 1.0f,
                  label_width - 6.0f, kCueFlagHeight, kCueLabelText);
    }
}

// Fills the plan for the full-UI picture. It expects an empty plan, because the backdrop count
// below is simply the size of `rects` after the first loop.
void lay_out_lanes(NdiFramePlan& plan, const NdiRenderer& renderer, unsigned lanes)
{
    const auto width = static_cast<float>(renderer.width);
    const auto height = static_cast<float>(renderer.height);
    const NdiLaneGeometry g = ndi_lane_geometry(width, height, lanes);
    // The lanes' backgrounds first: nothing else overlaps another lane, and together they fill the frame.
    for (unsigned k = 0; k < lanes && k < kNdiDecks; ++k) {
        push_ndi_rect(width, height, plan.rects, kLaneBackground, 0.0f, static_cast<float>(k) * g.lane_height,
                      width, g.lane_height);
    }
    plan.backdrop = kLaneBackground;
    // Must be read before any other rectangle is added: these leading vertices are the ones a
    // target may replace with a clear. Two lanes give 12.
    plan.backdrop_vertices = plan.rects.size();
    for (unsigned k = 0; k < lanes && k < kNdiDecks; ++k) {
        const NdiDeckTexts& texts = renderer.texts[k];
        const float y = static_cast<float>(k) * g.lane_height + g.inset;
        push_ndi_rect(width, height, plan.rects, kWaveformArea, g.margin, y, g.waveform_width,
                      g.content_height);
        push_ndi_rect(width, height, plan.rects, texts.is_live ? kLivePanel : kPanel, g.waveform_right, y,
                      g.panel_width, g.content_height);
        for (unsigned j = 0; j < 4; ++j) {
            // `beat_in_bar` counts from 1, so a value outside 1 to 4 leaves all four boxes unlit.
            push_ndi_rect(width, height, plan.rects, texts.beat_in_bar == j + 1 ? kBeatLit : kBeatUnlit,
                          g.beat_box_left[j], y + 12.0f, 26.25f, 10.0f);
        }
        // Set for every lane here, whether or not the deck has a waveform; `plan_ndi_frame`
        // removes it again for decks without one.
        plan.decks[k].viewport = NdiPixelRect{g.margin, y, g.waveform_width, g.content_height};
        // The playhead goes in before the cue flags, so a flag that meets it is drawn over it.
        push_ndi_rect(width, height, plan.overlay, kPlayhead, g.playhead_left, y, 2.0f, g.content_height);
        push_cue_labels(plan, renderer, k, g, y);
        push_text(plan.texts, fmt::format("{:.2f}", texts.bpm), NdiFont::sans_serif, 20.0f, g.bpm_left,
                  y + 7.0f, g.bpm_width, 30.0f, kReadoutText);
        push_text(plan.texts, texts.position_text, NdiFont::seven_segment, 26.0f, g.text_left, y + 4.0f,
                  g.text_width, 34.0f, kReadoutText, true);
        push_track_texts(plan.texts, texts, g, y);
        // The top, 34 pixels above the content's lower edge, is the same one `push_track_texts`
        // leaves room for; change both together.
        push_text(plan.texts, texts.offset_text, NdiFont::seven_segment, 20.0f, g.text_left,
                  y + g.content_height - 34.0f, g.text_width, 30.0f, kReadoutText, true);
    }
}

} // namespace

int NdiText::clip_left() const
{
    return static_cast<int>(std::floor(left));
}

int NdiText::clip_top() const
{
    return static_cast<int>(std::floor(top));
}

int NdiText::clip_right() const
{
    // The sum is rounded, not the width alone, so a box partly covering a pixel keeps that pixel:
    // left 10.4 and width 20.2 clip from 10 to 31.
    return static_cast<int>(std::ceil(left + width));
}

int NdiText::clip_bottom() const
{
    return static_cast<int>(std::ceil(top + height));
}

void ease_ndi_positions(NdiRenderer& renderer)
{
    for (std::size_t k = 0; k < kNdiDecks; ++k) {
        const double gap = renderer.target_position[k] - renderer.shown_position[k];
        if (std::fabs(gap) > kJumpSeconds) {
            renderer.shown_position[k] = renderer.target_position[k];
        } else {
            renderer.shown_position[k] += kEaseShare * gap;
        }
    }
}

// Works out the layout in pixels. At 1280 x 720 with two lanes, a lane is 360 high with 324 of
// content and 18 above and below; across, 6.4 of margin, 887.04 of waveform and 380.16 of panel
// end at 1273.6, leaving the same margin on the right.
NdiLaneGeometry ndi_lane_geometry(float width, float height, unsigned lanes)
{
    NdiLaneGeometry g;
    // Zero lanes count as one, which avoids a division by zero.
    g.lane_height = height / static_cast<float>(std::max(lanes, 1u));
    g.content_height = 0.9f * g.lane_height;
    g.inset = 0.05f * g.lane_height;
    g.margin = 0.005f * width;
    g.waveform_width = 0.7f * (0.99f * width);
    g.panel_width = 0.3f * (0.99f * width);
    g.waveform_right = g.margin + g.waveform_width;
    g.text_left = g.waveform_right + 20.0f;
    // The text starts 20 pixels into the panel, so taking off 34 leaves 14 free on the right.
    g.text_width = std::max(0.0f, g.panel_width - 34.0f);
    // Half of the playhead's 2-pixel width is taken off, so its centre falls on the middle of the
    // waveform area, where the shader puts the shown position.
    g.playhead_left = 0.5f * g.waveform_width + g.margin - 1.0f;
    g.bpm_left = g.waveform_right + 0.4f * g.panel_width;
    g.bpm_width = 0.3f * g.panel_width;
    g.beat_box_left = {g.text_left, g.text_left + 31.25f, g.text_left + 62.5f, g.text_left + 93.75f};
    return g;
}

// Converts pixels, with y downwards, to GL's -1 to +1 range, with y upwards: the top left corner
// (0, 0) becomes (-1, 1) and (width, height) becomes (1, -1). Both frame sizes must be above zero.
void push_ndi_rect(float width, float height, std::vector<waveform::WaveformVertex>& vertices,
                   const Rgba& colour, float x, float y, float w, float h)
{
    const float x0 = x / width * 2.0f - 1.0f;
    const float x1 = (x + w) / width * 2.0f - 1.0f;
    const float y0 = 1.0f - y / height * 2.0f;
    const float y1 = 1.0f - (y + h) / height * 2.0f;
    const auto v = [&](float vx, float vy) {
        return waveform::WaveformVertex{vx, vy, colour[0], colour[1], colour[2], colour[3]};
    };
    // Six vertices without an index list; both triangles share the diagonal from top left to
    // bottom right and have the same winding.
    vertices.insert(vertices.end(), {v(x0, y0), v(x1, y0), v(x1, y1), v(x0, y0), v(x1, y1), v(x0, y1)});
}

std::string ndi_cue_label(const std::string& name, std::size_t& characters)
{
    // QString takes each byte that is not part of a UTF-8 sequence as U+FFFD; the cut counts code
    // points, so a surrogate pair is never split.
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    characters = 0;
    qsizetype end = 0;
    while (end < text.size() && characters < kNdiCueLabelCharacters) {
        // A surrogate pair is two UTF-16 units but one character, so `end` counts units while
        // `characters` counts code points: "A", an emoji and "B" end at 4 units with 3 characters.
        end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()
                   ? 2
                   : 1;
        ++characters;
    }
    return text.left(end).toStdString();
}

NdiFramePlan plan_ndi_frame(const NdiRenderer& renderer)
{
    NdiFramePlan plan;
    // The deck count is capped at the size of the per-deck arrays that the loops below index.
    const unsigned lanes = std::min<unsigned>(renderer.deck_count, kNdiDecks);
    if (renderer.full_ui && lanes > 0) {
        lay_out_lanes(plan, renderer, lanes);
    }
    for (unsigned k = 0; k < lanes; ++k) {
        const NdiDeck& deck = renderer.decks[k];
        NdiDeckPass& pass = plan.decks[k];
        // `drawn` stays false for such a deck; its lane, panel and texts are still in the plan.
        if (!deck.waveform || deck.waveform_vertex_count == 0) {
            pass.viewport.reset();
            continue;
        }
        pass.drawn = true;
        // The shader subtracts this offset before zooming, so the shown position lands at x = 0
        // and the track scrolls under a fixed playhead.
        pass.uniforms.offset = ndi_track_x(renderer.shown_position[k], *deck.waveform);
        pass.uniforms.zoom = renderer.zoom[k];
        if (renderer.full_ui) {
            pass.uniforms.y_offset = 0.0f;
            pass.uniforms.y_scale = 0.9f;
            if (pass.viewport && !(pass.viewport->width > 0.0f && pass.viewport->height > 0.0f)) {
                pass.viewport.reset();
            }
        } else {
            const auto n = static_cast<float>(lanes);
            // Without the full UI the decks share the whole frame, and each is centred in its own
            // strip. With two lanes the centres are 1 - 1/2 = 0.5 and 1 - 3/2 = -0.5, the first
            // deck on top, and the scale is 1.08 / 2 = 0.54, slightly more than the strip's half
            // height of 0.5.
            pass.uniforms.y_offset = 1.0f - (2.0f * static_cast<float>(k) + 1.0f) / n;
            pass.uniforms.y_scale = 1.08f / n;
        }
    }
    return plan;
}

} // namespace qm::ndi
