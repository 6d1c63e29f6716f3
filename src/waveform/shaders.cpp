// The GLSL 330 sources of the deck waveform and bloom programs.
#include "waveform/shaders.hpp"

#include <string>

namespace qm::waveform::shaders {

namespace {

// Both stages of the waveform program read the same block.
const std::string kUniformsBlock = R"(#version 330 core
layout(std140) uniform Uniforms {
    float offset;
    float zoom;
    int shader_index;
    int _padding;
    vec3 hsv;
    float _padding2;
    int static_mode;
    float played_boundary;
    vec2 _padding3;
};
)";

// The block comes first because it carries the #version line, which GLSL wants ahead of everything
// else. A position maps to clip x as (position - offset) * zoom: with offset 0.5 and zoom 4,
// position 0.75 lands on 1.0, the right edge. The same x goes on as v_ndc_x, so the fragment stage
// can compare it with played_boundary in view units.
const std::string kWaveformVertexSource = kUniformsBlock + R"(layout(location = 0) in vec2 position;
layout(location = 1) in vec4 colour;
out vec4 v_colour;
out float v_ndc_x;
void main() {
    float x = (position.x - offset) * zoom;
    gl_Position = vec4(x, position.y, 0.0, 1.0);
    v_colour = colour;
    v_ndc_x = x;
}
)";

// An index outside 1 to 5 leaves the colour as it is. For style 5, rgb_to_hsv divides only when
// the channels differ, so greys get hue 0 without a division by zero. Colour (1, 0, 0.5) gives
// -0.5, wrapped to 5.5 and stored as 0.917; hsv_to_rgb turns it back into (1, 0, 0.5). fract keeps
// a shifted hue in 0 to 1: 0.9 moved by 0.2 becomes 0.1. In static mode the part left of
// played_boundary turns grey, with a blend 0.004 wide, two pixels in a view of 1,000. Alpha passes
// through every style.
const std::string kWaveformFragmentSource = kUniformsBlock + R"(in vec4 v_colour;
in float v_ndc_x;
out vec4 out_colour;

float luminance(vec3 c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

vec3 rgb_to_hsv(vec3 c) {
    float hi = max(c.r, max(c.g, c.b));
    float lo = min(c.r, min(c.g, c.b));
    float delta = hi - lo;
    float h = 0.0;
    float s = 0.0;
    if (delta > 0.00001) {
        s = delta / hi;
        if (hi == c.r) {
            h = (c.g - c.b) / delta;
            if (h < 0.0) { h += 6.0; }
        } else if (hi == c.g) {
            h = 2.0 + (c.b - c.r) / delta;
        } else {
            h = 4.0 + (c.r - c.g) / delta;
        }
        h /= 6.0;
    }
    return vec3(h, s, hi);
}

vec3 hsv_to_rgb(vec3 c) {
    float chroma = c.z * c.y;
    float h6 = c.x * 6.0;
    float x = chroma * (1.0 - abs(h6 - 2.0 * floor(h6 / 2.0) - 1.0));
    float m = c.z - chroma;
    vec3 rgb;
    if (h6 < 1.0) { rgb = vec3(chroma, x, 0.0); }
    else if (h6 < 2.0) { rgb = vec3(x, chroma, 0.0); }
    else if (h6 < 3.0) { rgb = vec3(0.0, chroma, x); }
    else if (h6 < 4.0) { rgb = vec3(0.0, x, chroma); }
    else if (h6 < 5.0) { rgb = vec3(x, 0.0, chroma); }
    else { rgb = vec3(chroma, 0.0, x); }
    return rgb + vec3(m);
}

vec3 styled(vec3 base) {
    float lum = luminance(base);
    if (shader_index == 1) {
        return vec3(1.0) - base;
    }
    if (shader_index == 2) {
        return mix(vec3(lum), base * 0.9, 0.35);
    }
    if (shader_index == 3) {
        vec3 dark = vec3(0.02, 0.06, 0.01);
        vec3 neon = vec3(0.35, 1.0, 0.18);
        float glow = pow(lum, 0.35);
        float t = smoothstep(0.0, 1.0, lum) * 0.9 + glow * 0.1;
        return clamp(mix(dark, neon, t) * (1.0 + glow * 0.6), vec3(0.0), vec3(1.2));
    }
    if (shader_index == 4) {
        vec3 blue = vec3(0.06, 0.29, 0.84);
        vec3 amber = vec3(0.95, 0.56, 0.07);
        vec3 white = vec3(1.0);
        vec3 c = lum < 0.5 ? mix(blue, amber, smoothstep(0.0, 1.0, 2.0 * lum))
                           : mix(amber, white, smoothstep(0.0, 1.0, 2.0 * (lum - 0.5)));
        c += vec3(0.03, 0.02, 0.0) * smoothstep(0.4, 0.9, lum);
        return clamp(c, vec3(0.0), vec3(1.0));
    }
    if (shader_index == 5) {
        vec3 h = rgb_to_hsv(base);
        h.x = fract(h.x + hsv.x);
        h.y *= hsv.y;
        h.z *= hsv.z;
        return hsv_to_rgb(h);
    }
    return base;
}

void main() {
    vec3 c = styled(v_colour.rgb);
    if (static_mode != 0) {
        // Feathered so that the edge does not crawl while the boundary moves by less than a pixel.
        float played = 1.0 - smoothstep(played_boundary - 0.002, played_boundary + 0.002, v_ndc_x);
        c = mix(c, vec3(luminance(c)), played);
    }
    out_colour = vec4(c, v_colour.a);
}
)";

} // namespace

// These two point into the joined strings above, so the strings have to stay defined before them
// and live as long as the program. Unlike the plain literals below, they are filled in during
// start-up, so another file's static initialiser must not read them.
const char* const kWaveformVertex = kWaveformVertexSource.c_str();
const char* const kWaveformFragment = kWaveformFragmentSource.c_str();

// Positions are clip coordinates from -1 to 1 already and no uniform is read, so scrolling and
// zooming the waveform never move what is drawn with this.
const char* const kOverlayVertex = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 colour;
out vec4 v_colour;
void main() {
    gl_Position = vec4(position, 0.0, 1.0);
    v_colour = colour;
}
)";

// The beat grid program uses this stage too, so v_colour has to keep its name and type in both
// vertex shaders.
const char* const kOverlayFragment = R"(#version 330 core
in vec4 v_colour;
out vec4 out_colour;
void main() { out_colour = v_colour; }
)";

// offset and zoom need the values the waveform program gets, or the ticks drift off the peaks. The
// widening is added after the zoom: a tick at 0.3 with offset 0.2 and zoom 5 is centred on 0.5,
// and sides -1 and +1 with half_width 0.001 put its edges at 0.499 and 0.501. At zoom 10 the
// centre moves to 1.0 and the width is still 0.002.
const char* const kBeatgridVertex = R"(#version 330 core
layout(std140) uniform BeatgridUniforms {
    float offset;
    float zoom;
    float half_width;
    float _padding;
};
layout(location = 0) in vec2 position;
layout(location = 1) in float side;
layout(location = 2) in vec4 colour;
out vec4 v_colour;
void main() {
    // Ticks slide and stretch with the waveform but keep their width in pixels.
    float x = (position.x - offset) * zoom + side * half_width;
    gl_Position = vec4(x, position.y, 0.0, 1.0);
    v_colour = colour;
}
)";

// A change to the overlay's fragment stage therefore changes the ticks and the loop region as
// well.
const char* const kBeatgridFragment = kOverlayFragment;

// GL's texture rows run bottom-up, so v follows y here.
const char* const kFullscreenVertex = R"(#version 330 core
out vec2 v_uv;
void main() {
    float x = float((gl_VertexID & 1) * 4 - 1);
    float y = float((gl_VertexID >> 1) * 4 - 1);
    gl_Position = vec4(x, y, 0.0, 1.0);
    v_uv = vec2((x + 1.0) * 0.5, (y + 1.0) * 0.5);
}
)";

// Brightness up to 0.05 gives nothing, from 0.15 the full colour, and 0.10 exactly half. The
// colour is multiplied by k and k is kept as alpha, so the blur spreads colour and coverage
// together and the composite can simply add the result.
const char* const kDownsampleFragment = R"(#version 330 core
uniform sampler2D scene;
in vec2 v_uv;
out vec4 out_colour;
void main() {
    vec4 c = texture(scene, v_uv);
    // Alpha is the visibility mask: the transparent background never glows.
    float brightness = max(c.r, max(c.g, c.b)) * c.a;
    float k = smoothstep(0.05, 0.15, brightness);
    out_colour = vec4(c.rgb * k, k);
}
)";

// One pass blurs along direction only, so a blur in both axes takes a pass for each. direction is
// the step between taps in texture coordinates: 1/250 across a target 250 wide moves one texel per
// tap and reaches six to each side. The centre weight counts once and the other six twice, 1.01 in
// total, so an even area keeps its brightness to within about one percent.
const char* const kBlurFragment = R"(#version 330 core
layout(std140) uniform BlurUniforms {
    vec2 direction;
    vec2 _padding;
};
uniform sampler2D source;
in vec2 v_uv;
out vec4 out_colour;
const float weights[7] = float[7](0.1964, 0.1748, 0.1225, 0.0675, 0.0293, 0.0100, 0.0027);
void main() {
    vec4 sum = texture(source, v_uv) * weights[0];
    for (int i = 1; i < 7; ++i) {
        vec2 shift = direction * float(i);
        sum += texture(source, v_uv + shift) * weights[i];
        sum += texture(source, v_uv - shift) * weights[i];
    }
    out_colour = sum;
}
)";

// The glow is added to the scene, and alpha takes the larger of the two. A pixel that is
// transparent in the scene but has 0.3 in the scaled bloom ends at alpha 0.3, so the glow shows
// beyond the drawn lines. A gain of 0 leaves the scene's own colours.
const char* const kCompositeFragment = R"(#version 330 core
uniform sampler2D scene;
uniform sampler2D bloom;
uniform float bloom_gain;
in vec2 v_uv;
out vec4 out_colour;
void main() {
    vec4 s = texture(scene, v_uv);
    vec4 b = texture(bloom, v_uv) * bloom_gain;
    out_colour = vec4(s.rgb + b.rgb, clamp(max(s.a, b.a), 0.0, 1.0));
}
)";

} // namespace qm::waveform::shaders
