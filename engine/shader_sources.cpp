// The engine's GLSL sources. They carry no #version line: preprocess_shaders adds it.
#include "engine/shader.h"

namespace tf {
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

// Textured boxes return early: the texel is multiplied by the interpolated colour, and border and
// radius have no effect. A blur of n averages (2n+1) squared taps, so 2 costs 25 per fragment, and
// clamping the coordinates repeats edge texels. Without a texture, p is measured from the box
// centre. The radius is capped at half the shorter side: 100x40 with 30 gives 20. A thickness of 2
// shrinks the inner shape to half-size 48x18, radius 18, so the centre has distance -18 and alpha
// 0, while p = (0, 19) has distance 1 and keeps its alpha.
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

// Curve-rendered glyph quads: dynamic dilation of each corner along its normal, em-space
// coordinate carried through the Jacobian.
constexpr const char* UI_TEXT_VERT_SRC = R"glsl(
layout(location = 0) in vec4 attrib_pos;
layout(location = 1) in vec4 attrib_tex;
layout(location = 2) in vec4 attrib_jac;
layout(location = 3) in vec4 attrib_bnd;
layout(location = 4) in vec4 attrib_col;

uniform vec4 slug_matrix[4];
uniform vec4 slug_viewport;

out vec4 v_color;
out vec2 v_texcoord;
flat out vec4 v_banding;
flat out ivec4 v_glyph;

void dilate(vec4 pos, vec4 tex, vec4 jac, vec4 m0, vec4 m1, vec4 m3, vec2 dim,
            out vec2 vpos, out vec2 vtex) {
    vec2 n = normalize(pos.zw);
    float s = dot(m3.xy, pos.xy) + m3.w;
    float t = dot(m3.xy, n);
    float u = (s * dot(m0.xy, n) - t * (dot(m0.xy, pos.xy) + m0.w)) * dim.x;
    float v = (s * dot(m1.xy, n) - t * (dot(m1.xy, pos.xy) + m1.w)) * dim.y;
    float s2 = s * s;
    float st = s * t;
    float uv = u * u + v * v;
    vec2 d = pos.zw * (s2 * (st + sqrt(uv)) / (uv - st * st));
    vpos = pos.xy + d;
    vtex = vec2(tex.x + dot(d, jac.xy), tex.y + dot(d, jac.zw));
}

void main() {
    vec2 p;
    dilate(attrib_pos, attrib_tex, attrib_jac, slug_matrix[0], slug_matrix[1], slug_matrix[3],
           slug_viewport.xy, p, v_texcoord);
    gl_Position.x = p.x * slug_matrix[0].x + p.y * slug_matrix[0].y + slug_matrix[0].w;
    gl_Position.y = p.x * slug_matrix[1].x + p.y * slug_matrix[1].y + slug_matrix[1].w;
    gl_Position.z = p.x * slug_matrix[2].x + p.y * slug_matrix[2].y + slug_matrix[2].w;
    gl_Position.w = p.x * slug_matrix[3].x + p.y * slug_matrix[3].y + slug_matrix[3].w;
    uvec2 g = floatBitsToUint(attrib_tex.zw);
    v_glyph = ivec4(g.x & 0xFFFFu, g.x >> 16u, g.y & 0xFFFFu, g.y >> 16u);
    v_banding = attrib_bnd;
    v_color = attrib_col;
}
)glsl";

// Glyph coverage from quadratic curves found through horizontal and vertical bands.
constexpr const char* UI_TEXT_FRAG_SRC = R"glsl(
#define LOG_BAND_TEXTURE_WIDTH 12

in vec4 v_color;
in vec2 v_texcoord;
flat in vec4 v_banding;
flat in ivec4 v_glyph;

uniform sampler2D curveTexture;
uniform usampler2D bandTexture;

out vec4 frag_color;

uint calc_root_code(float y1, float y2, float y3) {
    uint i1 = floatBitsToUint(y1) >> 31u;
    uint i2 = floatBitsToUint(y2) >> 30u;
    uint i3 = floatBitsToUint(y3) >> 29u;
    uint shift = (i2 & 2u) | (i1 & ~2u);
    shift = (i3 & 4u) | (shift & ~4u);
    return (0x2E74u >> shift) & 0x0101u;
}

vec2 solve_horiz_poly(vec4 p12, vec2 p3) {
    vec2 a = p12.xy - p12.zw * 2.0 + p3;
    vec2 b = p12.xy - p12.zw;
    float ra = 1.0 / a.y;
    float rb = 0.5 / b.y;
    float d = sqrt(max(b.y * b.y - a.y * p12.y, 0.0));
    float t1 = (b.y - d) * ra;
    float t2 = (b.y + d) * ra;
    if (abs(a.y) < 1.0 / 65536.0) t1 = t2 = p12.y * rb;
    return vec2((a.x * t1 - b.x * 2.0) * t1 + p12.x, (a.x * t2 - b.x * 2.0) * t2 + p12.x);
}

vec2 solve_vert_poly(vec4 p12, vec2 p3) {
    vec2 a = p12.xy - p12.zw * 2.0 + p3;
    vec2 b = p12.xy - p12.zw;
    float ra = 1.0 / a.x;
    float rb = 0.5 / b.x;
    float d = sqrt(max(b.x * b.x - a.x * p12.x, 0.0));
    float t1 = (b.x - d) * ra;
    float t2 = (b.x + d) * ra;
    if (abs(a.x) < 1.0 / 65536.0) t1 = t2 = p12.x * rb;
    return vec2((a.y * t1 - b.y * 2.0) * t1 + p12.y, (a.y * t2 - b.y * 2.0) * t2 + p12.y);
}

ivec2 calc_band_loc(ivec2 glyph_loc, uint offset) {
    ivec2 loc = ivec2(glyph_loc.x + int(offset), glyph_loc.y);
    loc.y += loc.x >> LOG_BAND_TEXTURE_WIDTH;
    loc.x &= (1 << LOG_BAND_TEXTURE_WIDTH) - 1;
    return loc;
}

float calc_coverage(float xcov, float ycov, float xwgt, float ywgt, int flags) {
    float coverage = max(abs(xcov * xwgt + ycov * ywgt) / max(xwgt + ywgt, 1.0 / 65536.0),
                         min(abs(xcov), abs(ycov)));
    if ((flags & 0x1000) != 0) {
        coverage = 1.0 - abs(1.0 - fract(coverage * 0.5) * 2.0);
    }
    return clamp(coverage, 0.0, 1.0);
}

float glyph_coverage(vec2 render_coord, vec2 ems_per_pixel, ivec2 glyph_loc, ivec2 band_max,
                     int flags) {
    vec2 pixels_per_em = 1.0 / ems_per_pixel;
    ivec2 band_index = clamp(ivec2(render_coord * v_banding.xy + v_banding.zw), ivec2(0, 0),
                             band_max);

    float xcov = 0.0;
    float xwgt = 0.0;
    uvec2 hband = texelFetch(bandTexture, ivec2(glyph_loc.x + band_index.y, glyph_loc.y), 0).xy;
    ivec2 hloc = calc_band_loc(glyph_loc, hband.y);
    for (int i = 0; i < int(hband.x); ++i) {
        ivec2 curve_loc = ivec2(texelFetch(bandTexture, ivec2(hloc.x + i, hloc.y), 0).xy);
        vec4 p12 = texelFetch(curveTexture, curve_loc, 0) - vec4(render_coord, render_coord);
        vec2 p3 = texelFetch(curveTexture, ivec2(curve_loc.x + 1, curve_loc.y), 0).xy -
                  render_coord;
        if (max(max(p12.x, p12.z), p3.x) * pixels_per_em.x < -0.5) break;
        uint code = calc_root_code(p12.y, p12.w, p3.y);
        if (code != 0u) {
            vec2 r = solve_horiz_poly(p12, p3) * pixels_per_em.x;
            if ((code & 1u) != 0u) {
                xcov += clamp(r.x + 0.5, 0.0, 1.0);
                xwgt = max(xwgt, clamp(1.0 - abs(r.x) * 2.0, 0.0, 1.0));
            }
            if (code > 1u) {
                xcov -= clamp(r.y + 0.5, 0.0, 1.0);
                xwgt = max(xwgt, clamp(1.0 - abs(r.y) * 2.0, 0.0, 1.0));
            }
        }
    }

    float ycov = 0.0;
    float ywgt = 0.0;
    uvec2 vband = texelFetch(bandTexture,
                             ivec2(glyph_loc.x + band_max.y + 1 + band_index.x, glyph_loc.y), 0).xy;
    ivec2 vloc = calc_band_loc(glyph_loc, vband.y);
    for (int i = 0; i < int(vband.x); ++i) {
        ivec2 curve_loc = ivec2(texelFetch(bandTexture, ivec2(vloc.x + i, vloc.y), 0).xy);
        vec4 p12 = texelFetch(curveTexture, curve_loc, 0) - vec4(render_coord, render_coord);
        vec2 p3 = texelFetch(curveTexture, ivec2(curve_loc.x + 1, curve_loc.y), 0).xy -
                  render_coord;
        if (max(max(p12.y, p12.w), p3.y) * pixels_per_em.y < -0.5) break;
        uint code = calc_root_code(p12.x, p12.z, p3.x);
        if (code != 0u) {
            vec2 r = solve_vert_poly(p12, p3) * pixels_per_em.y;
            if ((code & 1u) != 0u) {
                ycov -= clamp(r.x + 0.5, 0.0, 1.0);
                ywgt = max(ywgt, clamp(1.0 - abs(r.x) * 2.0, 0.0, 1.0));
            }
            if (code > 1u) {
                ycov += clamp(r.y + 0.5, 0.0, 1.0);
                ywgt = max(ywgt, clamp(1.0 - abs(r.y) * 2.0, 0.0, 1.0));
            }
        }
    }
    return calc_coverage(xcov, ycov, xwgt, ywgt, flags);
}

void main() {
    vec2 ems_per_pixel = fwidth(v_texcoord);
    ivec2 glyph_loc = v_glyph.xy;
    ivec2 band_max = ivec2(v_glyph.z & 0xFF, v_glyph.z >> 8);
    int flags = v_glyph.w;
    float coverage = glyph_coverage(v_texcoord, ems_per_pixel, glyph_loc, band_max, flags);
    float pixels_per_em = min(1.0 / max(ems_per_pixel.x, 1e-6), 1.0 / max(ems_per_pixel.y, 1e-6));
    float weight = clamp((16.0 - pixels_per_em) / 8.0, 0.0, 1.0);
    if (weight > 0.0) {
        vec2 dx = dFdx(v_texcoord);
        vec2 dy = dFdy(v_texcoord);
        float taps = 0.0;
        taps += glyph_coverage(v_texcoord + dx * 0.3 + dy * 0.3, ems_per_pixel, glyph_loc, band_max, flags);
        taps += glyph_coverage(v_texcoord - dx * 0.3 + dy * 0.3, ems_per_pixel, glyph_loc, band_max, flags);
        taps += glyph_coverage(v_texcoord + dx * 0.3 - dy * 0.3, ems_per_pixel, glyph_loc, band_max, flags);
        taps += glyph_coverage(v_texcoord - dx * 0.3 - dy * 0.3, ems_per_pixel, glyph_loc, band_max, flags);
        float supersampled = (4.0 * coverage + taps) / 8.0;
        coverage = mix(coverage, supersampled, weight);
    }
    frag_color = vec4(v_color.rgb, v_color.a * coverage);
}
)glsl";

// Draws ready-made vertices: unlike the rectangle shader, which derives corners from gl_VertexID
// and one instance record, each vertex here brings its own position, texture coordinate and
// colour. The positions must already be in the space that `projection` maps to clip space, since
// nothing is offset, scaled or rotated before it. The attribute locations are fixed in the text,
// so the vertex array has to feed position to 0, coordinate to 1 and colour to 2. The outputs v_uv
// and v_color must keep the names and types the fragment stage declares, or the program fails to
// link.
constexpr const char* UI_TEXT_BITMAP_VERT_SRC = R"glsl(
layout(location = 0) in vec2 attrib_pos;
layout(location = 1) in vec2 attrib_uv;
layout(location = 2) in vec4 attrib_col;

uniform mat4 projection;

out vec2 v_uv;
out vec4 v_color;

void main() {
    v_uv = attrib_uv;
    v_color = attrib_col;
    gl_Position = projection * vec4(attrib_pos, 0.0, 1.0);
}
)glsl";

// All four channels of the texel are multiplied by the vertex colour, so the glyph's shape has to
// be in the texture's alpha and its rgb acts as a tint base. A white texel with alpha 0.5 under
// the colour (1, 0, 0, 0.8) gives (1, 0, 0, 0.4). A plain single-channel texture would not do
// without a swizzle: OpenGL samples it as (r, 0, 0, 1), which would paint the whole quad opaque
// wherever the vertex colour is opaque. The rgb result is not multiplied by alpha, so blending has
// to apply the alpha itself.
constexpr const char* UI_TEXT_BITMAP_FRAG_SRC = R"glsl(
in vec2 v_uv;
in vec4 v_color;

uniform sampler2D bitmapTexture;

out vec4 frag_color;

void main() {
    frag_color = texture(bitmapTexture, v_uv) * v_color;
}
)glsl";

// With isSlider set, the quad shows the hues along v_uv.y at full saturation and value, and
// sliderPercentage is not read. Otherwise sliderPercentage is the hue, saturation grows with
// v_uv.x and value falls with v_uv.y: (0, 0) is white, (1, 0) the pure hue and the edge y = 1
// black. Hue 0 and hue 1 both give red, because mod wraps at 6. The cubic step eases each channel
// between its ends: hue 1/24 has a linear green of 0.25 but shows 0.156. Code that turns a picked
// position into a colour must ease likewise to match the screen.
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

// The array pairs a vertex with a fragment source for boxes, curve text and bitmap text, in that
// order, and ends with the colour chooser's fragment source, which has no vertex partner here.
// That one reads only v_uv as a vec2, an output both UI_VERT_SRC and UI_TEXT_BITMAP_VERT_SRC
// declare. Within a pair the outputs and inputs must change together; in the curve text pair
// v_glyph must also stay flat, since integers cannot be interpolated. The source texts are string
// literals, so pointers to them remain valid for the whole run.
std::array<ShaderFile, SHADER_FILE_COUNT> make_embedded_shader_sources() {
    // The outer braces belong to std::array and the inner ones to the array it wraps; with a
    // single pair, the first entry's braces would be taken for the whole inner array and the rest
    // rejected as excess. More entries than SHADER_FILE_COUNT fail to compile, but fewer can pass
    // and leave value-initialised elements at the end, so change the count and this list together.
    // The stage has to fit the text beside it: gl_VertexID exists only in vertex shaders, and the
    // fwidth and dFdx used for curve text only in fragment shaders.
    return {{
        {"", UI_VERT_SRC, ShaderStage::Vertex},
        {"", UI_FRAG_SRC, ShaderStage::Fragment},
        {"", UI_TEXT_VERT_SRC, ShaderStage::Vertex},
        {"", UI_TEXT_FRAG_SRC, ShaderStage::Fragment},
        {"", UI_TEXT_BITMAP_VERT_SRC, ShaderStage::Vertex},
        {"", UI_TEXT_BITMAP_FRAG_SRC, ShaderStage::Fragment},
        {"", COLOR_CHOOSER_SRC, ShaderStage::Fragment},
    }};
}

}  // namespace tf
