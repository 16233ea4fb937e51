// GLSL 3.30 sources of the two glyph programs (without the "#version" line).
#pragma once

namespace quarn {

// Curve glyphs: a quad per glyph, dilated by half a pixel; the fragment stage casts a
// horizontal and a vertical ray against the curves of its bands and takes coverage from
// the crossings, with extra samples at small sizes.
inline constexpr const char* UI_TEXT_VERT_SOURCE = R"glsl(
layout(location = 0) in vec4 attrib_pos;   // window x, y; dilation direction
layout(location = 1) in vec2 attrib_tex;   // glyph-space corner, pixels, y up
layout(location = 2) in vec4 attrib_jac;   // window displacement -> glyph space
layout(location = 3) in vec4 attrib_bnd;   // band scale, band offset
layout(location = 4) in vec4 attrib_col;
layout(location = 5) in uvec2 attrib_glyph; // band location, band info

uniform vec4 slug_matrix[4];
uniform vec4 slug_viewport;

out vec4 v_color;
out vec2 v_texcoord;
flat out vec4 v_banding;
flat out ivec4 v_glyph;

void main() {
    // Positions are window pixels, so half a pixel outwards covers every partly inked pixel.
    vec2 d = attrib_pos.zw * 0.5;
    vec4 p = vec4(attrib_pos.xy + d, 0.0, 1.0);
    gl_Position = vec4(dot(slug_matrix[0], p), dot(slug_matrix[1], p), dot(slug_matrix[2], p),
                       dot(slug_matrix[3], p));
    v_texcoord = attrib_tex + vec2(dot(attrib_jac.xy, d), dot(attrib_jac.zw, d));
    v_color = attrib_col;
    v_banding = attrib_bnd;
    v_glyph = ivec4(int(attrib_glyph.x & 0xFFFFu), int(attrib_glyph.x >> 16u),
                    int(attrib_glyph.y & 0xFFFFu), int(attrib_glyph.y >> 16u));
}
)glsl";

// A band header holds a curve count in x and a list offset in y, counted from the glyph's own
// location; row headers come first, so column headers start at band_max.y + 1. Lists must run from
// the largest far edge down, because the loop breaks at the first curve over half a pixel behind
// the sample. root_code packs a table: only y1 above 0 gives shift 2 and code 1, the first root;
// only y2 gives shift 4 and code 3, both. At 12 pixels per glyph unit blend is (16 - 12) / 8 =
// 0.5; the centre weighs 4 of 8.
inline constexpr const char* UI_TEXT_FRAG_SOURCE = R"glsl(
#define kLogBandTextureWidth 12
#define SLUG_EVENODD

uniform sampler2D curveTexture;
uniform usampler2D bandTexture;

in vec4 v_color;
in vec2 v_texcoord;
flat in vec4 v_banding;
flat in ivec4 v_glyph;

out vec4 frag_color;

// Texel `offset` after `base` in the row-major order of a 4096-wide texture.
ivec2 texel_after(ivec2 base, int offset) {
    int i = base.x + offset;
    return ivec2(i & ((1 << kLogBandTextureWidth) - 1), base.y + (i >> kLogBandTextureWidth));
}

// Which roots of a quadratic crossing the ray count, from the signs of the three y values.
uint root_code(float y1, float y2, float y3) {
    uint shift = (y1 > 0.0 ? 2u : 0u) + (y2 > 0.0 ? 4u : 0u) + (y3 > 0.0 ? 8u : 0u);
    return (0x2E74u >> shift) & 3u;
}

// x of the two points where the curve (relative to the sample) crosses y = 0.
vec2 solve_roots(vec2 p1, vec2 p2, vec2 p3) {
    vec2 a = p1 - p2 * 2.0 + p3;
    vec2 b = p1 - p2;
    float d = sqrt(max(b.y * b.y - a.y * p1.y, 0.0));
    float t1, t2;
    if (abs(a.y) < 1.0 / 65536.0) {
        t1 = t2 = p1.y * 0.5 / b.y;
    } else {
        float ra = 1.0 / a.y;
        t1 = (b.y - d) * ra;
        t2 = (b.y + d) * ra;
    }
    return vec2((a.x * t1 - b.x * 2.0) * t1 + p1.x, (a.x * t2 - b.x * 2.0) * t2 + p1.x);
}

float coverage_at(vec2 rc, vec2 ppe) {
    ivec2 glyph_loc = v_glyph.xy;
    ivec2 band_max = ivec2(v_glyph.z & 0xFF, (v_glyph.z >> 8) & 0xFF);
    ivec2 band = clamp(ivec2(floor(rc * v_banding.xy + v_banding.zw)), ivec2(0), band_max);

    float xcov = 0.0, xwgt = 0.0;
    uvec2 hdr = texelFetch(bandTexture, texel_after(glyph_loc, band.y), 0).xy;
    ivec2 list = texel_after(glyph_loc, int(hdr.y));
    for (int i = 0; i < int(hdr.x); i++) {
        ivec2 cl = ivec2(texelFetch(bandTexture, texel_after(list, i), 0).xy);
        vec4 p12 = texelFetch(curveTexture, cl, 0) - vec4(rc, rc);
        vec2 p3 = texelFetch(curveTexture, ivec2(cl.x + 1, cl.y), 0).xy - rc;
        if (max(max(p12.x, p12.z), p3.x) * ppe.x < -0.5) break;
        uint code = root_code(p12.y, p12.w, p3.y);
        if (code != 0u) {
            vec2 r = solve_roots(p12.xy, p12.zw, p3) * ppe.x;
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

    float ycov = 0.0, ywgt = 0.0;
    hdr = texelFetch(bandTexture, texel_after(glyph_loc, band_max.y + 1 + band.x), 0).xy;
    list = texel_after(glyph_loc, int(hdr.y));
    for (int i = 0; i < int(hdr.x); i++) {
        ivec2 cl = ivec2(texelFetch(bandTexture, texel_after(list, i), 0).xy);
        vec4 p12 = texelFetch(curveTexture, cl, 0) - vec4(rc, rc);
        vec2 p3 = texelFetch(curveTexture, ivec2(cl.x + 1, cl.y), 0).xy - rc;
        if (max(max(p12.y, p12.w), p3.y) * ppe.y < -0.5) break;
        uint code = root_code(p12.x, p12.z, p3.x);
        if (code != 0u) {
            vec2 r = solve_roots(p12.yx, p12.wz, p3.yx) * ppe.y;
            // The vertical ray sees the contour's turn with the opposite sign.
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

    float coverage = max(abs(xcov * xwgt + ycov * ywgt) / max(xwgt + ywgt, 1.0 / 65536.0),
                         min(abs(xcov), abs(ycov)));
#ifdef SLUG_EVENODD
    if ((v_glyph.w & 0x1000) != 0) {
        return 1.0 - abs(1.0 - fract(coverage * 0.5) * 2.0);
    }
#endif
    return clamp(coverage, 0.0, 1.0);
}

void main() {
    vec2 units_per_pixel = fwidth(v_texcoord);
    vec2 ppe = 1.0 / max(units_per_pixel, vec2(1.0 / 65536.0));
    float m = min(ppe.x, ppe.y);
    float blend = clamp((16.0 - m) / 8.0, 0.0, 1.0);
    // The centre sample, then at small sizes four more at the corners of a box 0.6 pixel
    // wide, taken in turn (+x +y, -x +y, +x -y, -x -y). One call site in a loop whose count
    // is known only here keeps the compiled program to one copy of the ray loops, which
    // matters to a software renderer building it at the first frame; the sum is taken in the
    // same order as a written-out sum would be, so the pixels come out the same.
    vec2 o = units_per_pixel * 0.3;
    int samples = blend > 0.0 ? 5 : 1;
    float coverage = 0.0, sum = 0.0;
    for (int k = 0; k < samples; k++) {
        vec2 offset = k == 0 ? vec2(0.0)
                             : vec2((k & 1) != 0 ? o.x : -o.x, k < 3 ? o.y : -o.y);
        float c = coverage_at(v_texcoord + offset, ppe);
        if (k == 0) {
            coverage = c;
            sum = 4.0 * c;
        } else {
            sum += c;
        }
    }
    if (samples > 1) coverage = mix(coverage, sum / 8.0, blend);
    frag_color = vec4(v_color.rgb, v_color.a * coverage);
}
)glsl";

// Positions are used as given: unlike the curve program there is no dilation, so the quad has to
// cover its whole image already. The attribute numbers overlap with the curve program's but mean
// other things (location 2 is the colour here and the displacement matrix there), so a vertex
// layout set up for one program does not fit the other. The transform is one mat4 here, not four
// rows.
inline constexpr const char* UI_TEXT_BITMAP_VERT_SOURCE = R"glsl(
layout(location = 0) in vec2 attrib_pos;
layout(location = 1) in vec2 attrib_uv;
layout(location = 2) in vec4 attrib_col;

uniform mat4 projection;

out vec2 v_uv;
out vec4 v_color;

void main() {
    gl_Position = projection * vec4(attrib_pos, 0.0, 1.0);
    v_uv = attrib_uv;
    v_color = attrib_col;
}
)glsl";

// All four channels are multiplied, so a white vertex colour shows the texel as it is and a
// coloured one tints it: texel (1, 1, 1, 0.5) with colour (1, 0, 0, 0.5) gives (1, 0, 0, 0.25).
// The colour is not multiplied by the alpha here, nor by the coverage in the curve program, so one
// blend setup can serve both. Sampling goes through texture(), so the filter set on the texture
// applies, which the curve program's texelFetch calls bypass.
inline constexpr const char* UI_TEXT_BITMAP_FRAG_SOURCE = R"glsl(
uniform sampler2D bitmapTexture;

in vec2 v_uv;
in vec4 v_color;

out vec4 frag_color;

void main() {
    frag_color = texture(bitmapTexture, v_uv) * v_color;
}
)glsl";

}  // namespace quarn
