// The engine's GLSL sources. They carry no #version line: preprocess_shaders adds it.
#include "engine/gpu/shader.h"
#include "engine/gpu/ui_text_shaders.h"

namespace quarn {
namespace {

// Instanced rectangles: one instance per box, four vertices (index i is the corner
// (i / 2, i % 2) in units of the rectangle's size and takes colour i).
constexpr const char* UI_VERT_SRC = R"glsl(
layout(location = 0) in vec4 rect;
layout(location = 1) in vec4 color00;
layout(location = 2) in vec4 color01;
layout(location = 3) in vec4 color10;
layout(location = 4) in vec4 color11;
layout(location = 5) in vec3 border;
layout(location = 6) in float rotation;

uniform mat4 projection;

out vec4 v_color;
out vec2 v_uv;
out vec3 v_border;
out vec2 v_size;

void main() {
    int i = gl_VertexID % 4;
    vec2 corner = vec2(float(i / 2), float(i % 2));
    vec2 size = rect.zw - rect.xy;
    vec2 pos = rect.xy + corner * size;
    if (rotation != 0.0) {
        vec2 c = (rect.xy + rect.zw) * 0.5;
        vec2 d = pos - c;
        float s = sin(rotation);
        float k = cos(rotation);
        pos = c + vec2(d.x * k - d.y * s, d.x * s + d.y * k);
    }
    vec4 colors[4] = vec4[4](color00, color01, color10, color11);
    v_color = colors[i];
    v_uv = corner;
    v_border = border;
    v_size = size;
    gl_Position = projection * vec4(pos, 0.0, 1.0);
}
)glsl";

// Textured boxes return early, so thickness (v_border.x) and radius (v_border.z) shape only plain
// ones. A blur of 2 averages 5 by 5 = 25 samples, clamped to the image's edges. For a border,
// inner is the distance from the box shrunk by the thickness, negative inside it: with half size
// 50 by 20, thickness 2 and radius 0, the centre gives -18 and alpha 0, while the point (49, 0)
// gives 1 and full alpha. The last test touches only the corner squares, where alpha fades out
// from one unit inside the radius to one unit outside it.
constexpr const char* UI_FRAG_SRC = R"glsl(
in vec4 v_color;
in vec2 v_uv;
in vec3 v_border;
in vec2 v_size;

uniform bool hasTexture;
uniform sampler2D image;
uniform int blur;

out vec4 frag_color;

float rounded_rect_distance(vec2 p, vec2 half_size, float radius) {
    vec2 q = abs(p) - half_size + radius;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

void main() {
    if (hasTexture) {
        vec4 texel;
        if (blur > 0) {
            vec2 step_size = 1.0 / vec2(textureSize(image, 0));
            vec4 sum = vec4(0.0);
            for (int y = -blur; y <= blur; ++y) {
                for (int x = -blur; x <= blur; ++x) {
                    sum += texture(image, clamp(v_uv + vec2(x, y) * step_size, 0.0, 1.0));
                }
            }
            float n = float((2 * blur + 1) * (2 * blur + 1));
            texel = sum / n;
        } else {
            texel = texture(image, v_uv);
        }
        frag_color = texel * v_color;
        return;
    }
    vec2 half_size = v_size * 0.5;
    vec2 p = (v_uv - 0.5) * v_size;
    float radius = clamp(v_border.z, 0.0, min(half_size.x, half_size.y));
    float alpha = 1.0;
    float thickness = v_border.x;
    if (thickness > 0.0) {
        float inner = rounded_rect_distance(p, half_size - thickness, max(radius - thickness, 0.0));
        alpha *= smoothstep(0.0, 1.0, inner);
    }
    vec2 q = abs(p) - (half_size - radius);
    if (q.x > 0.0 && q.y > 0.0) {
        alpha *= 1.0 - smoothstep(radius - 1.0, radius + 1.0, length(q));
    }
    frag_color = vec4(v_color.rgb, v_color.a * alpha);
}
)glsl";

// The glyph programs (curve and bitmap) come from the text engine: engine/ui_text_shaders.h.

constexpr const char* COLOR_CHOOSER_SRC = R"glsl(
in vec2 v_uv;

uniform bool isSlider;
uniform float sliderPercentage;

out vec4 frag_color;

vec3 hsv_to_rgb(float h, float s, float v) {
    vec3 rgb = clamp(abs(mod(h * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0);
    rgb = rgb * rgb * (3.0 - 2.0 * rgb);
    return v * mix(vec3(1.0), rgb, s);
}

void main() {
    if (isSlider) {
        frag_color = vec4(hsv_to_rgb(v_uv.y, 1.0, 1.0), 1.0);
    } else {
        frag_color = vec4(hsv_to_rgb(sliderPercentage, v_uv.x, 1.0 - v_uv.y), 1.0);
    }
}
)glsl";

}  // namespace

// Entry order is a contract with ShaderFileType, whose value is used directly as the index:
// COLOR_CHOOSER is 6, so its source must stay seventh. The compiler does not check this; a swapped
// pair would compile and hand out the wrong source, and a missing entry would leave an empty one
// at the end. A new shader needs its enum value, SHADER_FILE_COUNT and this list changed together.
std::array<ShaderFile, SHADER_FILE_COUNT> make_embedded_shader_sources() {
    // The stage given here decides which GL shader type create_shader compiles the source as, so
    // it has to agree with what the source writes: gl_Position for a vertex entry, frag_color for
    // the fragment sources above. The outer braces are for std::array, the inner ones for the
    // array it holds.
    return {{
        {"", UI_VERT_SRC, ShaderStage::Vertex},
        {"", UI_FRAG_SRC, ShaderStage::Fragment},
        {"", UI_TEXT_VERT_SOURCE, ShaderStage::Vertex},
        {"", UI_TEXT_FRAG_SOURCE, ShaderStage::Fragment},
        {"", UI_TEXT_BITMAP_VERT_SOURCE, ShaderStage::Vertex},
        {"", UI_TEXT_BITMAP_FRAG_SOURCE, ShaderStage::Fragment},
        {"", COLOR_CHOOSER_SRC, ShaderStage::Fragment},
    }};
}

}  // namespace quarn
