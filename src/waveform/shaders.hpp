// The GLSL 330 sources of the deck waveform and bloom programs.
#pragma once

namespace qm::waveform::shaders {

// Waveform lines in the six colour styles (block "Uniforms" at binding 0).
extern const char* const kWaveformVertex;
extern const char* const kWaveformFragment;
// Centre line and playhead, in view coordinates.
extern const char* const kOverlayVertex;
extern const char* const kOverlayFragment;
// Beat ticks and the loop region, one pixel added on each side (block "BeatgridUniforms" at binding 0).
extern const char* const kBeatgridVertex;
extern const char* const kBeatgridFragment;
// Bloom: a triangle over the target, then the bright pass, the 13-tap blur and the composite.
extern const char* const kFullscreenVertex;
extern const char* const kDownsampleFragment;
extern const char* const kBlurFragment; // block "BlurUniforms" at binding 0
extern const char* const kCompositeFragment;

} // namespace qm::waveform::shaders
