// The GLSL 330 sources of the NDI output's programs.
#include "ndi/ndi_shaders.hpp"

namespace qm::ndi::shaders {

// Holds two shader pairs: one shifts and scales coloured vertices, the other lays the text image
// over the frame. With offset 0.5 and zoom 2, x = 0.75 lands at 0.5.
const char* const kNdiVertex = R"(#version 330 core
layout(std140) uniform Uniforms {
    float offset;
    float zoom;
    float y_offset;
    float y_scale;
};
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 colour;
out vec4 v_colour;
void main() {
    gl_Position = vec4((position.x - offset) * zoom, position.y * y_scale + y_offset, 0.0, 1.0);
    v_colour = colour;
}
)";

const char* const kNdiFragment = R"(#version 330 core
in vec4 v_colour;
out vec4 out_colour;
void main() {
    out_colour = v_colour;
}
)";

// Positions are already in clip space.
const char* const kNdiTextVertex = R"(#version 330 core
layout(location = 0) in vec2 position;
void main() {
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

// gl_FragCoord counts rows from the bottom: at height 1080 the lowest fragment reads image row
// 1079. Colour is divided by alpha before the sRGB curve, and the discard keeps that divisor above
// zero.
const char* const kNdiTextFragment = R"(#version 330 core
uniform sampler2D text_image;
uniform int frame_height;
out vec4 out_colour;
vec3 to_linear(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}
void main() {
    // The image's first row is the frame's top row.
    ivec2 at = ivec2(int(gl_FragCoord.x), frame_height - 1 - int(gl_FragCoord.y));
    vec4 texel = texelFetch(text_image, at, 0);
    if (texel.a <= 0.0) {
        discard;
    }
    out_colour = vec4(to_linear(texel.rgb / texel.a), texel.a);
}
)";

} // namespace qm::ndi::shaders
