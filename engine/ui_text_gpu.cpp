// The text engine's OpenGL side: atlas textures, the two glyph programs with their vertex
// arrays, texel uploads and the flush that draws the queued glyphs.
#include <epoxy/gl.h>

#include <algorithm>
#include <string>

#include "base/log.h"
#include "engine/ui_text_internal.h"
#include "engine/ui_text_shaders.h"

namespace tf {

// The GL object names, where 0 means not created. text_gpu_init allocates it into TextState::gpu
// and text_gpu_shutdown frees it; in between, a null pointer there turns uploads and flushes into
// no-ops.
struct TextGpu {
    GLuint curve_program = 0;
    GLuint bitmap_program = 0;
    GLuint curve_texture = 0;
    GLuint band_texture = 0;
    GLuint bitmap_texture = 0;
    GLuint slug_vao = 0, slug_vbo = 0;
    GLuint bitmap_vao = 0, bitmap_vbo = 0;
    std::array<float, 2> viewport{0, 0};
};

namespace {

// Returns 0 on failure, after adding the driver's message to log_text, so that one string can
// gather the errors of both stages.
GLuint compile_stage(GLenum type, const char* body, std::string& log_text) {
    GLuint sh = glCreateShader(type);
    // GLSL wants the version line before any other code, so it is passed as the first of two
    // strings and the shader bodies must not carry their own.
    const char* parts[2] = {"#version 330 core\n", body};
    glShaderSource(sh, 2, parts, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[2048];
        GLsizei n = 0;
        glGetShaderInfoLog(sh, sizeof buf, &n, buf);
        // n excludes the terminating zero, and a longer log arrives cut to the buffer.
        log_text.append(buf, static_cast<std::size_t>(n));
        glDeleteShader(sh);
        return 0;
    }
    return sh;
}

// Both stages are compiled even if the first fails, so the log shows the errors of each. The
// result is 0 on any failure, and ui_text_flush then skips the queue that needs this program.
GLuint make_program(const char* vert, const char* frag) {
    std::string errors;
    GLuint vs = compile_stage(GL_VERTEX_SHADER, vert, errors);
    GLuint fs = compile_stage(GL_FRAGMENT_SHADER, frag, errors);
    GLuint prog = 0;
    if (vs != 0 && fs != 0) {
        prog = glCreateProgram();
        glAttachShader(prog, vs);
        glAttachShader(prog, fs);
        glLinkProgram(prog);
        GLint ok = 0;
        glGetProgramiv(prog, GL_LINK_STATUS, &ok);
        if (!ok) {
            char buf[2048];
            GLsizei n = 0;
            glGetProgramInfoLog(prog, sizeof buf, &n, buf);
            errors.append(buf, static_cast<std::size_t>(n));
            glDeleteProgram(prog);
            prog = 0;
        }
    }
    // A shader still attached to a program is only marked for deletion and goes away with the
    // program, so this is right after a successful link as well.
    if (vs != 0) glDeleteShader(vs);
    if (fs != 0) glDeleteShader(fs);
    if (prog == 0) logf(LogLevel::Error, "Failed to create shader: %s", errors);
    return prog;
}

// Allocates level 0 with undefined contents, because no data is passed; whoever samples a texel
// must have uploaded it first.
GLuint make_texture(GLint internal_format, GLsizei w, GLsizei h, GLenum format, GLenum type,
                    GLint min_filter, GLint mag_filter) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, internal_format, w, h, 0, format, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// Records into the vertex array bound at the time, reading from the buffer then bound to
// GL_ARRAY_BUFFER; both must be bound before the call. The offset is in bytes and travels as a
// pointer, as GL expects.
void float_attrib(GLuint index, GLint size, std::size_t stride, std::size_t offset) {
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                          reinterpret_cast<const void*>(offset));
}

}  // namespace

// Needs a current GL context. A program that fails to build is logged and left at 0, while the
// textures and vertex arrays are still made.
void text_gpu_init() {
    TextState& s = text_state();
    auto* g = new TextGpu();
    s.gpu = g;
    g->curve_program = make_program(UI_TEXT_VERT_SOURCE, UI_TEXT_FRAG_SOURCE);
    g->bitmap_program = make_program(UI_TEXT_BITMAP_VERT_SOURCE, UI_TEXT_BITMAP_FRAG_SOURCE);

    // Both glyph data textures use nearest filtering: their texels are data to be fetched exactly,
    // and an integer format such as GL_RG16UI is incomplete with linear filtering.
    g->curve_texture = make_texture(GL_RGBA16F, SLUG_TEX_WIDTH, SLUG_CURVE_TEX_HEIGHT, GL_RGBA,
                                    GL_FLOAT, GL_NEAREST, GL_NEAREST);
    g->band_texture = make_texture(GL_RG16UI, SLUG_TEX_WIDTH, SLUG_BAND_TEX_HEIGHT, GL_RG_INTEGER,
                                   GL_UNSIGNED_SHORT, GL_NEAREST, GL_NEAREST);
    g->bitmap_texture = make_texture(GL_RGBA8, BITMAP_ATLAS_SIZE, BITMAP_ATLAS_SIZE, GL_RGBA,
                                     GL_UNSIGNED_BYTE, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
    // Start the atlas transparent, so gutters and unused space read as empty at every level.
    {
        // Cleared in strips of 64 rows to keep the buffer small: an atlas of 2048 would take 32
        // strips of 512 KiB. The atlas size has to be a multiple of 64, or the last strip would
        // reach past the texture and GL would reject it.
        std::vector<std::uint8_t> zero(static_cast<std::size_t>(BITMAP_ATLAS_SIZE) * 64 * 4, 0);
        glBindTexture(GL_TEXTURE_2D, g->bitmap_texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int y = 0; y < BITMAP_ATLAS_SIZE; y += 64) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, BITMAP_ATLAS_SIZE, 64, GL_RGBA,
                            GL_UNSIGNED_BYTE, zero.data());
        }
        // The minifying filter reads mip levels, and the texture is incomplete until all of them
        // exist.
        glGenerateMipmap(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    glGenVertexArrays(1, &g->slug_vao);
    glGenBuffers(1, &g->slug_vbo);
    glBindVertexArray(g->slug_vao);
    glBindBuffer(GL_ARRAY_BUFFER, g->slug_vbo);
    constexpr std::size_t sv = sizeof(SlugVertex);
    // The attribute numbers must agree with the input locations of the vertex shader, and the
    // sizes with the fields of SlugVertex.
    float_attrib(0, 4, sv, offsetof(SlugVertex, pos));
    float_attrib(1, 2, sv, offsetof(SlugVertex, tex));
    float_attrib(2, 4, sv, offsetof(SlugVertex, jac));
    float_attrib(3, 4, sv, offsetof(SlugVertex, bnd));
    float_attrib(4, 4, sv, offsetof(SlugVertex, col));
    glEnableVertexAttribArray(5);
    // The integer variant hands the two values to the shader as unsigned integers;
    // glVertexAttribPointer would convert them to floats.
    glVertexAttribIPointer(5, 2, GL_UNSIGNED_INT, static_cast<GLsizei>(sv),
                           reinterpret_cast<const void*>(offsetof(SlugVertex, glyph)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    glGenVertexArrays(1, &g->bitmap_vao);
    glGenBuffers(1, &g->bitmap_vbo);
    glBindVertexArray(g->bitmap_vao);
    glBindBuffer(GL_ARRAY_BUFFER, g->bitmap_vbo);
    constexpr std::size_t bv = sizeof(BitmapVertex);
    float_attrib(0, 2, bv, offsetof(BitmapVertex, pos));
    float_attrib(1, 2, bv, offsetof(BitmapVertex, uv));
    float_attrib(2, 4, bv, offsetof(BitmapVertex, col));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The GL context must still be current. Clearing the pointer at the end makes a second call do
// nothing.
void text_gpu_shutdown() {
    TextState& s = text_state();
    TextGpu* g = s.gpu;
    if (g == nullptr) return;
    GLuint textures[3] = {g->curve_texture, g->band_texture, g->bitmap_texture};
    for (GLuint t : textures) {
        if (t != 0) glDeleteTextures(1, &t);
    }
    if (g->slug_vbo != 0) glDeleteBuffers(1, &g->slug_vbo);
    if (g->slug_vao != 0) glDeleteVertexArrays(1, &g->slug_vao);
    if (g->bitmap_vbo != 0) glDeleteBuffers(1, &g->bitmap_vbo);
    if (g->bitmap_vao != 0) glDeleteVertexArrays(1, &g->bitmap_vao);
    if (g->curve_program != 0) glDeleteProgram(g->curve_program);
    if (g->bitmap_program != 0) glDeleteProgram(g->bitmap_program);
    delete g;
    s.gpu = nullptr;
}

// Writes level 0 only, from tightly packed rows of w * 4 bytes. The smaller levels stay old until
// ui_text_flush rebuilds them, which it does only when the atlas is marked dirty; this function
// does not set that mark.
void text_gpu_upload_bitmap(int x, int y, int w, int h, const std::uint8_t* rgba) {
    TextGpu* g = text_state().gpu;
    if (g == nullptr || g->bitmap_texture == 0) return;
    glBindTexture(GL_TEXTURE_2D, g->bitmap_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Without GPU state the size is dropped, so it has to be set after text_gpu_init.
void ui_text_set_viewport(float width, float height) {
    TextGpu* g = text_state().gpu;
    if (g != nullptr) g->viewport = {width, height};
}

namespace {

// Uploads the rows of the curve and band textures written since the last flush.
void upload_curve_atlas(TextGpu* g) {
    CurveAtlas& a = text_state().curves;
    // The dirty range counts texels and excludes its high end; low at or above high means nothing
    // to send.
    if (a.curve_dirty_lo < a.curve_dirty_hi) {
        GLint r0 = static_cast<GLint>(a.curve_dirty_lo / SLUG_TEX_WIDTH);
        // The range is widened to whole rows. With a width of 4096, texels 5000 to 9000 give rows
        // 1 and 2. The minus one matters when the range ends on a row boundary: an end of 8192
        // gives row 1, not the untouched row 2.
        GLint r1 = static_cast<GLint>((a.curve_dirty_hi - 1) / SLUG_TEX_WIDTH);
        glBindTexture(GL_TEXTURE_2D, g->curve_texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Full rows are read from the CPU copy, so it must extend to the end of row r1 even if the
        // last glyph stops earlier.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, r0, SLUG_TEX_WIDTH, r1 - r0 + 1, GL_RGBA, GL_FLOAT,
                        a.curve_texels.data() + static_cast<std::size_t>(r0) * SLUG_TEX_WIDTH);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (a.band_dirty_lo < a.band_dirty_hi) {
        GLint r0 = static_cast<GLint>(a.band_dirty_lo / SLUG_TEX_WIDTH);
        GLint r1 = static_cast<GLint>((a.band_dirty_hi - 1) / SLUG_TEX_WIDTH);
        glBindTexture(GL_TEXTURE_2D, g->band_texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, r0, SLUG_TEX_WIDTH, r1 - r0 + 1, GL_RG_INTEGER,
                        GL_UNSIGNED_SHORT,
                        a.band_texels.data() + static_cast<std::size_t>(r0) * SLUG_TEX_WIDTH);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Leaves both ranges empty, so a flush without new glyphs uploads nothing.
    a.curve_dirty_lo = a.band_dirty_lo = UINT32_MAX;
    a.curve_dirty_hi = a.band_dirty_hi = 0;
}

}  // namespace

// Draws the curve queue and then the bitmap queue, so bitmap glyphs come after curve glyphs
// whatever order they were emitted in. The projection is 16 floats in column-major order. Blending
// is not set here, and the queues stay filled until ui_text_clear_queues.
void ui_text_flush(const float* projection) {
    TextState& s = text_state();
    if (!s.initialised || (s.slug_vertices.empty() && s.bitmap_vertices.empty())) return;
    TextGpu* g = s.gpu;
    if (g == nullptr) return;
    const float* m = projection;
    if (!s.slug_vertices.empty() && g->curve_program != 0) {
        // Must come before the draw, as the queued quads may refer to glyphs built since the last
        // flush. When no curve glyphs are queued, the dirty range simply waits for a later flush.
        upload_curve_atlas(g);
        glUseProgram(g->curve_program);
        for (int i = 0; i < 4; ++i) {
            std::string name = "slug_matrix[" + std::to_string(i) + "]";
            // The shader takes the matrix by rows, so every fourth float is picked: row 0 is m[0],
            // m[4], m[8], m[12], which puts the x translation last.
            glUniform4f(glGetUniformLocation(g->curve_program, name.c_str()), m[i], m[4 + i],
                        m[8 + i], m[12 + i]);
        }
        glUniform4f(glGetUniformLocation(g->curve_program, "slug_viewport"), g->viewport[0],
                    g->viewport[1], 0, 0);
        // Sampler uniforms hold texture unit numbers, which must match the units the two textures
        // are bound to below.
        glUniform1i(glGetUniformLocation(g->curve_program, "curveTexture"), 0);
        glUniform1i(glGetUniformLocation(g->curve_program, "bandTexture"), 1);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, g->curve_texture);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, g->band_texture);
        glBindVertexArray(g->slug_vao);
        glBindBuffer(GL_ARRAY_BUFFER, g->slug_vbo);
        // New storage on each flush lets the driver keep the old buffer for draws still in
        // progress instead of waiting for them.
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(s.slug_vertices.size() * sizeof(SlugVertex)),
                     s.slug_vertices.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(s.slug_vertices.size()));
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindVertexArray(0);
        // Unit 1 is still active, so this releases the band texture. Unit 0 is selected again
        // afterwards because the upload functions bind to whichever unit is active.
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
    }
    if (!s.bitmap_vertices.empty() && g->bitmap_program != 0) {
        glUseProgram(g->bitmap_program);
        glUniformMatrix4fv(glGetUniformLocation(g->bitmap_program, "projection"), 1, GL_FALSE, m);
        glUniform1i(glGetUniformLocation(g->bitmap_program, "bitmapTexture"), 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, g->bitmap_texture);
        // Rebuilding the mip levels here costs one pass per flush, however many glyphs were
        // uploaded. It acts on the bound texture, so it has to follow the bind and precede the
        // draw.
        if (s.bitmap.dirty) {
            glGenerateMipmap(GL_TEXTURE_2D);
            s.bitmap.dirty = false;
        }
        glBindVertexArray(g->bitmap_vao);
        glBindBuffer(GL_ARRAY_BUFFER, g->bitmap_vbo);
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(s.bitmap_vertices.size() * sizeof(BitmapVertex)),
                     s.bitmap_vertices.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(s.bitmap_vertices.size()));
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindVertexArray(0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
    }
}

}  // namespace tf
