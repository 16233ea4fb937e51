// The text engine's OpenGL side: atlas textures, the two glyph programs with their vertex
// arrays, texel uploads and the flush that draws the queued glyphs.
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/startup_marks.h"
#include "engine/gpu/shader.h"
#include "engine/platform/gl_check.h"
#include "engine/platform/os.h"
#include "engine/text/ui_text_internal.h"
#include "engine/ui/ui_damage.h"

namespace quarn {

struct TextGpu {
    Shader* curve_shader = nullptr;   // from the shader table: UI_TEXT_VERT + UI_TEXT_FRAG
    Shader* bitmap_shader = nullptr;  // UI_TEXT_BITMAP_VERT + UI_TEXT_BITMAP_FRAG
    bool curve_ok = false, bitmap_ok = false;
    bool bitmap_tried = false;  // the bitmap program is built on first use
    GLuint curve_texture = 0;
    GLuint band_texture = 0;
    // Rows the two textures have so far: they grow with the atlas (see grow_rows).
    GLsizei curve_rows = 0, band_rows = 0;
    GLuint bitmap_texture = 0;
    GLuint slug_vao = 0, slug_vbo = 0;
    GLuint bitmap_vao = 0, bitmap_vbo = 0;
};

namespace {

GLuint make_texture(GLint internal_format, GLsizei w, GLsizei h, GLenum format, GLenum type,
                    GLint min_filter, GLint mag_filter) {
    GLuint tex = 0;
    TF_GL(glGenTextures, 1, &tex);
    TF_GL(glBindTexture, GL_TEXTURE_2D, tex);
    TF_GL(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    TF_GL(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
    TF_GL(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    TF_GL(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    TF_GL(glTexImage2D, GL_TEXTURE_2D, 0, internal_format, w, h, 0, format, type, nullptr);
    TF_GL(glBindTexture, GL_TEXTURE_2D, 0);
    return tex;
}

void float_attrib(GLuint index, GLint size, std::size_t stride, std::size_t offset) {
    TF_GL(glEnableVertexAttribArray, index);
    TF_GL(glVertexAttribPointer, index, size, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
          reinterpret_cast<const void*>(offset));
}

// Makes the bitmap program and atlas texture on first use: most runs draw no bitmap glyph
// (colour emoji), and each program build costs a software renderer several ms at start-up.
// False when there is no GPU side or the program did not build.
bool ensure_bitmap_texture(TextGpu* g) {
    if (g == nullptr) return false;
    if (g->bitmap_texture != 0) return g->bitmap_ok;
    if (!g->bitmap_tried) {
        g->bitmap_tried = true;
        auto& table = embedded_shader_sources();
        const ShaderFile bitmap[2] = {
            table[static_cast<std::size_t>(ShaderFileType::UI_TEXT_BITMAP_VERT)],
            table[static_cast<std::size_t>(ShaderFileType::UI_TEXT_BITMAP_FRAG)]};
        g->bitmap_ok = create_shader(bitmap, &g->bitmap_shader);
    }
    if (!g->bitmap_ok) return false;
    g->bitmap_texture = make_texture(GL_RGBA8, BITMAP_ATLAS_SIZE, BITMAP_ATLAS_SIZE, GL_RGBA,
                                     GL_UNSIGNED_BYTE, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
    if (g->bitmap_texture == 0) return false;
    // Start the atlas transparent, so gutters and unused space read as empty at every level.
    std::vector<std::uint8_t> zero(static_cast<std::size_t>(BITMAP_ATLAS_SIZE) * 64 * 4, 0);
    TF_GL(glBindTexture, GL_TEXTURE_2D, g->bitmap_texture);
    // Glyph gutters are sized for the levels up to this one (bitmap_gutter_for_scale).
    TF_GL(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, BITMAP_MAX_LEVEL);
    TF_GL(glPixelStorei, GL_UNPACK_ALIGNMENT, 1);
    for (int y = 0; y < BITMAP_ATLAS_SIZE; y += 64) {
        TF_GL(glTexSubImage2D, GL_TEXTURE_2D, 0, 0, y, BITMAP_ATLAS_SIZE, 64, GL_RGBA,
              GL_UNSIGNED_BYTE, zero.data());
    }
    TF_GL(glGenerateMipmap, GL_TEXTURE_2D);
    TF_GL(glBindTexture, GL_TEXTURE_2D, 0);
    return true;
}

}  // namespace

void text_gpu_init() {
    TextState& s = text_state();
    auto* g = new TextGpu();
    s.gpu = g;
    preprocess_shaders();  // once per process; the engine's start has usually done it
    auto& table = embedded_shader_sources();
    auto entry = [&](ShaderFileType t) { return table[static_cast<std::size_t>(t)]; };
    const ShaderFile curve[2] = {entry(ShaderFileType::UI_TEXT_VERT),
                                 entry(ShaderFileType::UI_TEXT_FRAG)};
    // A program that fails to build was reported by create_shader; its queue is dropped. The
    // bitmap program is built with the bitmap atlas (ensure_bitmap_texture).
    g->curve_ok = create_shader(curve, &g->curve_shader);

    // The curve and band textures start with no rows and grow with the atlas at the flushes
    // (grow_rows): the first frame's text needs a few of their 32 rows, and a software
    // renderer clears every byte of a texture's storage when it is made.
    g->curve_texture =
        make_texture(GL_RGBA16F, SLUG_TEX_WIDTH, 0, GL_RGBA, GL_FLOAT, GL_NEAREST, GL_NEAREST);
    g->band_texture = make_texture(GL_RG16UI, SLUG_TEX_WIDTH, 0, GL_RG_INTEGER, GL_UNSIGNED_SHORT,
                                   GL_NEAREST, GL_NEAREST);
    // The bitmap atlas (16 MiB with its mipmaps, zeroed) is made when the first bitmap glyph
    // is uploaded: most runs never draw one, and on a software renderer it costs a large
    // share of the start-up time.

    TF_GL(glGenVertexArrays, 1, &g->slug_vao);
    TF_GL(glGenBuffers, 1, &g->slug_vbo);
    TF_GL(glBindVertexArray, g->slug_vao);
    TF_GL(glBindBuffer, GL_ARRAY_BUFFER, g->slug_vbo);
    constexpr std::size_t sv = sizeof(SlugVertex);
    float_attrib(0, 4, sv, offsetof(SlugVertex, pos));
    float_attrib(1, 2, sv, offsetof(SlugVertex, tex));
    float_attrib(2, 4, sv, offsetof(SlugVertex, jac));
    float_attrib(3, 4, sv, offsetof(SlugVertex, bnd));
    float_attrib(4, 4, sv, offsetof(SlugVertex, col));
    TF_GL(glEnableVertexAttribArray, 5);
    TF_GL(glVertexAttribIPointer, 5, 2, GL_UNSIGNED_INT, static_cast<GLsizei>(sv),
          reinterpret_cast<const void*>(offsetof(SlugVertex, glyph)));
    TF_GL(glBindVertexArray, 0);
    TF_GL(glBindBuffer, GL_ARRAY_BUFFER, 0);

    TF_GL(glGenVertexArrays, 1, &g->bitmap_vao);
    TF_GL(glGenBuffers, 1, &g->bitmap_vbo);
    TF_GL(glBindVertexArray, g->bitmap_vao);
    TF_GL(glBindBuffer, GL_ARRAY_BUFFER, g->bitmap_vbo);
    constexpr std::size_t bv = sizeof(BitmapVertex);
    float_attrib(0, 2, bv, offsetof(BitmapVertex, pos));
    float_attrib(1, 2, bv, offsetof(BitmapVertex, uv));
    float_attrib(2, 4, bv, offsetof(BitmapVertex, col));
    TF_GL(glBindVertexArray, 0);
    TF_GL(glBindBuffer, GL_ARRAY_BUFFER, 0);
}

void text_gpu_shutdown() {
    TextState& s = text_state();
    TextGpu* g = s.gpu;
    if (g == nullptr) return;
    GLuint textures[3] = {g->curve_texture, g->band_texture, g->bitmap_texture};
    for (GLuint t : textures) {
        if (t != 0) TF_GL(glDeleteTextures, 1, &t);
    }
    if (g->slug_vbo != 0) TF_GL(glDeleteBuffers, 1, &g->slug_vbo);
    if (g->slug_vao != 0) TF_GL(glDeleteVertexArrays, 1, &g->slug_vao);
    if (g->bitmap_vbo != 0) TF_GL(glDeleteBuffers, 1, &g->bitmap_vbo);
    if (g->bitmap_vao != 0) TF_GL(glDeleteVertexArrays, 1, &g->bitmap_vao);
    // The program records belong to the shader list (freed with the engine); the programs
    // themselves are released here.
    if (g->curve_shader && g->curve_shader->program != 0)
        TF_GL(glDeleteProgram, g->curve_shader->program);
    if (g->bitmap_shader && g->bitmap_shader->program != 0)
        TF_GL(glDeleteProgram, g->bitmap_shader->program);
    delete g;
    s.gpu = nullptr;
}

namespace {

// The GPU side, made on first use while the text engine runs with one.
TextGpu* text_gpu() {
    TextState& s = text_state();
    if (s.gpu == nullptr && s.gpu_enabled && s.initialised) {
        // Made at the first text of the first frame: the start-up steps show it apart from
        // the rest of the first paint.
        tf::startup_mark("paint before text");
        text_gpu_init();
        tf::startup_mark("text program");
    }
    return s.gpu;
}

}  // namespace

void text_gpu_upload_bitmap(int x, int y, int w, int h, const std::uint8_t* rgba) {
    TextGpu* g = text_gpu();
    if (!ensure_bitmap_texture(g)) return;
    TF_GL(glBindTexture, GL_TEXTURE_2D, g->bitmap_texture);
    TF_GL(glPixelStorei, GL_UNPACK_ALIGNMENT, 1);
    TF_GL(glTexSubImage2D, GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    TF_GL(glBindTexture, GL_TEXTURE_2D, 0);
}

namespace {

// Makes `texture` tall enough for rows [0, needed): twice as many rows as it had, at least
// `needed` and at most `limit`, filled from the atlas' copy `texels` (rows beyond the ones in
// use hold zeros there). False when it already had them.
bool grow_rows(GLuint texture, GLsizei* rows, GLsizei needed, GLsizei limit, GLint internal_format,
               GLenum format, GLenum type, const void* texels, GLint alignment) {
    if (needed <= *rows) return false;
    GLsizei grown = std::max<GLsizei>(*rows * 2, 4);
    grown = std::min(std::max(grown, needed), limit);
    TF_GL(glBindTexture, GL_TEXTURE_2D, texture);
    TF_GL(glPixelStorei, GL_UNPACK_ALIGNMENT, alignment);
    TF_GL(glTexImage2D, GL_TEXTURE_2D, 0, internal_format, static_cast<GLsizei>(SLUG_TEX_WIDTH),
          grown, 0, format, type, texels);
    TF_GL(glBindTexture, GL_TEXTURE_2D, 0);
    *rows = grown;
    return true;
}

// Uploads the rows of the curve and band textures written since the last flush, first
// growing a texture that has not yet as many rows.
void upload_curve_atlas(TextGpu* g) {
    CurveAtlas& a = text_state().curves;
    if (a.curve_dirty_lo < a.curve_dirty_hi || a.band_dirty_lo < a.band_dirty_hi)
        ++text_state().curve_uploads;
    if (a.curve_dirty_lo < a.curve_dirty_hi &&
        grow_rows(g->curve_texture, &g->curve_rows,
                  static_cast<GLsizei>((a.curve_dirty_hi - 1) / SLUG_TEX_WIDTH + 1),
                  static_cast<GLsizei>(SLUG_CURVE_TEX_HEIGHT), GL_RGBA16F, GL_RGBA, GL_FLOAT,
                  a.curve_texels.data(), 4)) {
        a.curve_dirty_lo = UINT32_MAX;  // the whole copy went up with the new rows
        a.curve_dirty_hi = 0;
    }
    if (a.band_dirty_lo < a.band_dirty_hi &&
        grow_rows(g->band_texture, &g->band_rows,
                  static_cast<GLsizei>((a.band_dirty_hi - 1) / SLUG_TEX_WIDTH + 1),
                  static_cast<GLsizei>(SLUG_BAND_TEX_HEIGHT), GL_RG16UI, GL_RG_INTEGER,
                  GL_UNSIGNED_SHORT, a.band_texels.data(), 4)) {
        a.band_dirty_lo = UINT32_MAX;
        a.band_dirty_hi = 0;
    }
    if (a.curve_dirty_lo < a.curve_dirty_hi) {
        GLint r0 = static_cast<GLint>(a.curve_dirty_lo / SLUG_TEX_WIDTH);
        GLint r1 = static_cast<GLint>((a.curve_dirty_hi - 1) / SLUG_TEX_WIDTH);
        TF_GL(glBindTexture, GL_TEXTURE_2D, g->curve_texture);
        TF_GL(glPixelStorei, GL_UNPACK_ALIGNMENT, 4);
        TF_GL(glTexSubImage2D, GL_TEXTURE_2D, 0, 0, r0, SLUG_TEX_WIDTH, r1 - r0 + 1, GL_RGBA,
              GL_FLOAT, a.curve_texels.data() + static_cast<std::size_t>(r0) * SLUG_TEX_WIDTH);
        TF_GL(glBindTexture, GL_TEXTURE_2D, 0);
    }
    if (a.band_dirty_lo < a.band_dirty_hi) {
        GLint r0 = static_cast<GLint>(a.band_dirty_lo / SLUG_TEX_WIDTH);
        GLint r1 = static_cast<GLint>((a.band_dirty_hi - 1) / SLUG_TEX_WIDTH);
        TF_GL(glBindTexture, GL_TEXTURE_2D, g->band_texture);
        TF_GL(glPixelStorei, GL_UNPACK_ALIGNMENT, 4);
        TF_GL(glTexSubImage2D, GL_TEXTURE_2D, 0, 0, r0, SLUG_TEX_WIDTH, r1 - r0 + 1, GL_RG_INTEGER,
              GL_UNSIGNED_SHORT,
              a.band_texels.data() + static_cast<std::size_t>(r0) * SLUG_TEX_WIDTH);
        TF_GL(glBindTexture, GL_TEXTURE_2D, 0);
    }
    a.curve_dirty_lo = a.band_dirty_lo = UINT32_MAX;
    a.curve_dirty_hi = a.band_dirty_hi = 0;
}

}  // namespace

void ui_text_flush(const float* projection) {
    TextState& s = text_state();
    ui_text_flush_range(projection, 0, s.slug_vertices.size(), 0, s.bitmap_vertices.size());
}

void ui_text_flush_range(const float* projection, std::size_t curve_from, std::size_t curve_to,
                         std::size_t bitmap_from, std::size_t bitmap_to) {
    TextState& s = text_state();
    curve_to = std::min(curve_to, s.slug_vertices.size());
    bitmap_to = std::min(bitmap_to, s.bitmap_vertices.size());
    const bool curves = curve_from < curve_to;
    const bool bitmaps = bitmap_from < bitmap_to;
    if (!s.initialised || (!curves && !bitmaps)) return;
    TextGpu* g = text_gpu();
    if (g == nullptr) return;
    const float* m = projection;
    Mat4f proj{};
    std::copy(m, m + 16, proj.begin());
    if (curves && g->curve_ok) {
        upload_curve_atlas(g);
        const Shader& sh = *g->curve_shader;
        use_shader(sh);
        static const char* const rows[4] = {"slug_matrix[0]", "slug_matrix[1]", "slug_matrix[2]",
                                            "slug_matrix[3]"};
        for (int i = 0; i < 4; ++i) set_vec4f(sh, rows[i], {m[i], m[4 + i], m[8 + i], m[12 + i]});
        set_vec4f(sh, "slug_viewport", {engine.window_size[0], engine.window_size[1], 0, 0});
        set_int(sh, "curveTexture", 0);
        set_int(sh, "bandTexture", 1);
        TF_GL(glActiveTexture, GL_TEXTURE0);
        TF_GL(glBindTexture, GL_TEXTURE_2D, g->curve_texture);
        TF_GL(glActiveTexture, GL_TEXTURE1);
        TF_GL(glBindTexture, GL_TEXTURE_2D, g->band_texture);
        TF_GL(glBindVertexArray, g->slug_vao);
        TF_GL(glBindBuffer, GL_ARRAY_BUFFER, g->slug_vbo);
        TF_GL(glBufferData, GL_ARRAY_BUFFER,
              static_cast<GLsizeiptr>((curve_to - curve_from) * sizeof(SlugVertex)),
              s.slug_vertices.data() + curve_from, GL_STREAM_DRAW);
        TF_GL(glDrawArrays, GL_TRIANGLES, 0, static_cast<GLsizei>(curve_to - curve_from));
        TF_GL(glBindBuffer, GL_ARRAY_BUFFER, 0);
        TF_GL(glBindVertexArray, 0);
        TF_GL(glBindTexture, GL_TEXTURE_2D, 0);
        TF_GL(glActiveTexture, GL_TEXTURE0);
    }
    if (bitmaps && ensure_bitmap_texture(g)) {
        const Shader& sh = *g->bitmap_shader;
        use_shader(sh);
        set_mat4f(sh, "projection", proj);
        set_int(sh, "bitmapTexture", 0);
        TF_GL(glActiveTexture, GL_TEXTURE0);
        TF_GL(glBindTexture, GL_TEXTURE_2D, g->bitmap_texture);
        if (s.bitmap.dirty) {
            TF_GL(glGenerateMipmap, GL_TEXTURE_2D);
            s.bitmap.dirty = false;
        }
        TF_GL(glBindVertexArray, g->bitmap_vao);
        TF_GL(glBindBuffer, GL_ARRAY_BUFFER, g->bitmap_vbo);
        TF_GL(glBufferData, GL_ARRAY_BUFFER,
              static_cast<GLsizeiptr>((bitmap_to - bitmap_from) * sizeof(BitmapVertex)),
              s.bitmap_vertices.data() + bitmap_from, GL_STREAM_DRAW);
        TF_GL(glDrawArrays, GL_TRIANGLES, 0, static_cast<GLsizei>(bitmap_to - bitmap_from));
        TF_GL(glBindBuffer, GL_ARRAY_BUFFER, 0);
        TF_GL(glBindVertexArray, 0);
        TF_GL(glBindTexture, GL_TEXTURE_2D, 0);
        TF_GL(glActiveTexture, GL_TEXTURE0);
    }
}

std::size_t ui_text_queued_curve_vertices() {
    return text_state().slug_vertices.size();
}

std::size_t ui_text_queued_bitmap_vertices() {
    return text_state().bitmap_vertices.size();
}

namespace {

// The whole pixels a quad's corners can reach; `grow` pixels more on every side.
template <typename V>
GlyphQuadInfo describe_quad(const V* v, float grow, std::uint64_t kind) {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int i = 0; i < 6; ++i) {
        const float x = v[i].pos[0], y = v[i].pos[1];
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    auto clampi = [](float f) { return static_cast<int>(std::clamp(f, -1e8f, 1e8f)); };
    GlyphQuadInfo q;
    q.x0 = clampi(std::floor(x0 - grow));
    q.y0 = clampi(std::floor(y0 - grow));
    q.x1 = clampi(std::ceil(x1 + grow));
    q.y1 = clampi(std::ceil(y1 + grow));
    q.hash = damage_hash_bytes(v, sizeof(V) * 6, kind);
    return q;
}

// Each quad (six vertices) of `vertices` from `from` up to `to`, described.
template <typename V>
void describe_quads(const std::vector<V>& vertices, std::size_t from, std::size_t to, float grow,
                    std::uint64_t kind, std::vector<GlyphQuadInfo>& out) {
    to = std::min(to, vertices.size());
    for (std::size_t i = from; i + 6 <= to; i += 6)
        out.push_back(describe_quad(vertices.data() + i, grow, kind));
}

}  // namespace

void ui_text_describe_range(std::size_t curve_from, std::size_t curve_to, std::size_t bitmap_from,
                            std::size_t bitmap_to, std::vector<GlyphQuadInfo>& out) {
    TextState& s = text_state();
    // Curve glyphs are dilated by half a pixel along their corner directions.
    describe_quads(s.slug_vertices, curve_from, curve_to, 2.0f, 1, out);
    describe_quads(s.bitmap_vertices, bitmap_from, bitmap_to, 1.0f, 2, out);
}

std::uint64_t ui_text_glyph_epoch() {
    return text_state().glyph_epoch;
}

std::uint64_t ui_text_curve_uploads() {
    return text_state().curve_uploads;
}

}  // namespace quarn
