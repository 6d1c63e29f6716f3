// What one NDI frame shows, worked out without GL: the eased playheads, the lanes' rectangles, the
// playhead and cue flags above the waveforms, every text with its box, and each deck's waveform pass.
#pragma once

#include "ndi/ndi_frame.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qm::ndi {

enum class NdiFont
{
    sans_serif,
    seven_segment,
};

// An 8-bit sRGB text colour.
using NdiTextColour = std::array<std::uint8_t, 3>;

// One text and the box it is laid out and clipped in (pixels from the top left).
struct NdiText
{
    std::string text;
    NdiFont font = NdiFont::sans_serif;
    float size = 0.0f; // pixels; lines are 1.15 x size apart
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    NdiTextColour colour{};
    bool right_aligned = false;

    // The clip box: left and top rounded down, right and bottom (left + width, top + height) up.
    int clip_left() const;
    int clip_top() const;
    int clip_right() const;
    int clip_bottom() const;
};

// The four floats of the NDI shader's uniform block: x' = (x - offset) x zoom, y' = y x y_scale + y_offset.
struct NdiDeckUniforms
{
    float offset = 0.0f;
    float zoom = 1.0f;
    float y_offset = 0.0f;
    float y_scale = 1.0f;
};
static_assert(sizeof(NdiDeckUniforms) == 16);

// A pixel rectangle from the top left.
struct NdiPixelRect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// One deck's waveform, beat and cue lines in this frame.
struct NdiDeckPass
{
    bool drawn = false;
    NdiDeckUniforms uniforms;
    // Full UI: the deck's waveform area; none: the whole frame.
    std::optional<NdiPixelRect> viewport;
};

// The lane layout for a frame size and a lane count.
struct NdiLaneGeometry
{
    float lane_height = 0.0f;    // L
    float content_height = 0.0f; // h
    float inset = 0.0f;          // p
    float margin = 0.0f;         // m
    float waveform_width = 0.0f; // ww
    float panel_width = 0.0f;    // iw
    float waveform_right = 0.0f; // wr
    float text_left = 0.0f;      // ix
    float text_width = 0.0f;     // tw
    float playhead_left = 0.0f;
    float bpm_left = 0.0f;
    float bpm_width = 0.0f;
    std::array<float, 4> beat_box_left{};
};

// Everything one frame draws, in drawing order: the rectangles, each deck's lines, the overlay (playheads
// and cue flags), the texts.
struct NdiFramePlan
{
    std::vector<waveform::WaveformVertex> rects; // triangles in frame coordinates (full UI)
    // The leading vertices of `rects` that fill the whole frame, opaque, in `backdrop` (full UI: the
    // lanes' backgrounds): a target may clear the frame to it instead of drawing them.
    std::size_t backdrop_vertices = 0;
    waveform::Rgba backdrop{0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<waveform::WaveformVertex> overlay; // triangles in frame coordinates (full UI)
    std::vector<NdiText> texts;                    // full UI
    std::array<NdiDeckPass, kNdiDecks> decks{};
};

inline constexpr std::size_t kNdiCueLabelCharacters = 24;

// Moves each deck's shown position towards its target: at once for a gap above one second, else a
// quarter of the gap (per frame).
void ease_ndi_positions(NdiRenderer& renderer);

NdiLaneGeometry ndi_lane_geometry(float width, float height, unsigned lanes);

// Appends the pixel rectangle (x, y, w, h) of a width x height frame as two triangles.
void push_ndi_rect(float width, float height, std::vector<waveform::WaveformVertex>& vertices,
                   const waveform::Rgba& colour, float x, float y, float w, float h);

// The first kNdiCueLabelCharacters characters (code points; bytes that are not UTF-8 become U+FFFD) of a
// cue name, and how many characters that is.
std::string ndi_cue_label(const std::string& name, std::size_t& characters);

// The plan of the renderer's next frame at its size, deck count and variant.
NdiFramePlan plan_ndi_frame(const NdiRenderer& renderer);

} // namespace qm::ndi
