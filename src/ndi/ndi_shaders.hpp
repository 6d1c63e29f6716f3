// The GLSL 330 sources of the NDI output's programs.
#pragma once

namespace qm::ndi::shaders {

// The NDI waveform shader: x' = (x - offset) x zoom, y' = y x y_scale + y_offset, the vertex colour
// passed through (block "Uniforms" at binding 0). Drawn as lines (waveforms, beats, cues) and as
// triangles (rectangles, with the identity uniforms).
extern const char* const kNdiVertex;
extern const char* const kNdiFragment;
// The text image over the frame: premultiplied sRGB bytes, read pixel for pixel (sampler "text_image",
// int "frame_height"), given out as linear colour with its alpha.
extern const char* const kNdiTextVertex;
extern const char* const kNdiTextFragment;

} // namespace qm::ndi::shaders
