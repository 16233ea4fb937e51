/*
 * Draws batches of rectangle instances with OpenGL and can keep the window's image in an offscreen
 * framebuffer between frames. init has to succeed first, because it makes the shader, vertex array
 * and buffers the drawing calls bind. In a kept frame begin_kept_image chooses the target, begin
 * binds it and stores the window size, clear_rect and draw_instances change it, and
 * present_kept_image copies it to the window. target_fbo_ carries the chosen target between these
 * calls, and window_size_ lets top-down rectangles be turned into GL's bottom-up ones.
 */
#include "engine/ui/ui_draw_gl.h"

#include <cstddef>
#include <cstring>

#include "engine/gpu/shader.h"
#include "engine/platform/gl_check.h"
#include "engine/platform/quarn_log.h"

namespace quarn {

namespace {
Mat4f to_mat(const float* m) {
    Mat4f out{};
    if (m) std::memcpy(out.data(), m, sizeof(float) * 16);
    return out;
}
}  // namespace

// Needs the GL context still current, since each id is released by a GL call; ids that are 0 are
// skipped.
GlUiRenderer::~GlUiRenderer() {
    free_kept_image();
    if (index_buffer_) TF_GL(glDeleteBuffers, 1, &index_buffer_);
    if (instance_buffer_) TF_GL(glDeleteBuffers, 1, &instance_buffer_);
    if (vao_) TF_GL(glDeleteVertexArrays, 1, &vao_);
}

// The shader comes first, so a failure returns before any vertex array or buffer is made.
bool GlUiRenderer::init() {
    preprocess_shaders();
    const ShaderFile entries[2] = {embedded_shader(ShaderFileType::UI_VERT),
                                   embedded_shader(ShaderFileType::UI_FRAG)};
    if (!create_shader(entries, &shader_) || !shader_) return false;
    init_drawing();
    return true;
}

void GlUiRenderer::init_drawing() {
    TF_GL(glGenVertexArrays, 1, &vao_);
    TF_GL(glGenBuffers, 1, &instance_buffer_);
    TF_GL(glGenBuffers, 1, &index_buffer_);
    TF_GL(glBindVertexArray, vao_);
    // Must be bound before the attribute pointers are set: each pointer records the buffer bound
    // at that moment.
    TF_GL(glBindBuffer, GL_ARRAY_BUFFER, instance_buffer_);
    struct Attr {
        GLint size;
        std::size_t offset;
    } attrs[7] = {{4, offsetof(RectInstance, rect)},    {4, offsetof(RectInstance, color00)},
                  {4, offsetof(RectInstance, color01)}, {4, offsetof(RectInstance, color10)},
                  {4, offsetof(RectInstance, color11)}, {3, offsetof(RectInstance, border)},
                  {1, offsetof(RectInstance, rotation)}};
    for (GLuint i = 0; i < 7; ++i) {
        TF_GL(glEnableVertexAttribArray, i);
        TF_GL(glVertexAttribPointer, i, attrs[i].size, GL_FLOAT, GL_FALSE,
              static_cast<GLsizei>(sizeof(RectInstance)),
              reinterpret_cast<const void*>(attrs[i].offset));
        // Advances once per instance, so all four corners read the same RectInstance and differ
        // only in their vertex index, 0 to 3.
        TF_GL(glVertexAttribDivisor, i, 1u);
    }
    const std::uint32_t indices[6] = {0, 1, 2, 2, 3, 1};
    // The vertex array remembers this binding, so it is made while vao_ is bound, and binding vao_
    // later brings the indices back.
    TF_GL(glBindBuffer, GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
    TF_GL(glBufferData, GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof indices), indices,
          GL_STATIC_DRAW);
    TF_GL(glBindVertexArray, 0u);
}

void GlUiRenderer::begin(Vec2f window_size, const float* projection) {
    window_size_ = window_size;
    TF_GL(glBindFramebuffer, GL_FRAMEBUFFER, target_fbo_);
    TF_GL(glViewport, 0, 0, static_cast<GLsizei>(window_size[0]),
          static_cast<GLsizei>(window_size[1]));
    // The index triangles 0 1 2 and 2 3 1 wind in opposite directions, so culling would drop half
    // of each rectangle.
    TF_GL(glDisable, GL_CULL_FACE);
    TF_GL(glDisable, GL_DEPTH_TEST);
    TF_GL(glDisable, GL_STENCIL_TEST);
    TF_GL(glDisable, GL_SCISSOR_TEST);
    TF_GL(glEnable, GL_BLEND);
    TF_GL(glBlendFunc, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    bind_ui_program(projection);
}

void GlUiRenderer::bind_ui_program(const float* projection) {
    use_shader(*shader_);
    set_mat4f(*shader_, "projection", to_mat(projection));
    set_int(*shader_, "image", 0);
    TF_GL(glBindVertexArray, vao_);
    // The array buffer binding is not part of the vertex array, and draw_instances uploads to
    // whatever is bound here.
    TF_GL(glBindBuffer, GL_ARRAY_BUFFER, instance_buffer_);
}

void GlUiRenderer::set_scissor(bool enabled, const Rect& rect) {
    if (!enabled) {
        TF_GL(glDisable, GL_SCISSOR_TEST);
        return;
    }
    TF_GL(glEnable, GL_SCISSOR_TEST);
    ScissorBox b = ui_scissor_box(rect, window_size_);
    TF_GL(glScissor, b.x, b.y, b.w, b.h);
}

void GlUiRenderer::draw_instances(const RectInstance* instances, std::size_t count, bool textured,
                                  std::uint32_t texture_id, int blur) {
    // Replaces the whole store, so batches may differ in size; the attribute pointers stay valid
    // because the buffer id is unchanged.
    TF_GL(glBufferData, GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(RectInstance)),
          instances, GL_STREAM_DRAW);
    if (textured) {
        set_int(*shader_, "blur", blur);
        set_int(*shader_, "hasTexture", 1);
        TF_GL(glActiveTexture, GL_TEXTURE0);
        TF_GL(glBindTexture, GL_TEXTURE_2D, texture_id);
    } else {
        set_int(*shader_, "hasTexture", 0);
    }
    TF_GL(glDrawElementsInstanced, GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr,
          static_cast<GLsizei>(count));
    if (textured) TF_GL(glBindTexture, GL_TEXTURE_2D, 0u);
}

void GlUiRenderer::unbind() {
    TF_GL(glDisable, GL_SCISSOR_TEST);
    TF_GL(glBindVertexArray, 0u);
    TF_GL(glBindBuffer, GL_ARRAY_BUFFER, 0u);
}

void GlUiRenderer::end() {
    TF_GL(glDisable, GL_SCISSOR_TEST);
    TF_GL(glEnable, GL_DEPTH_TEST);
}

void GlUiRenderer::free_kept_image() {
    if (image_fbo_) TF_GL(glDeleteFramebuffers, 1, &image_fbo_);
    if (image_colour_) TF_GL(glDeleteRenderbuffers, 1, &image_colour_);
    image_fbo_ = image_colour_ = 0;
    image_w_ = image_h_ = 0;
    // Keeps begin from binding the framebuffer just deleted.
    target_fbo_ = 0;
}

// With an 800 by 600 image kept, asking for 1024 by 600 rebuilds it and returns true; asking again
// at that size returns false.
bool GlUiRenderer::begin_kept_image(int width, int height) {
    bool lost = false;
    if (image_fbo_ == 0 || width != image_w_ || height != image_h_) {
        free_kept_image();
        TF_GL(glGenRenderbuffers, 1, &image_colour_);
        TF_GL(glBindRenderbuffer, GL_RENDERBUFFER, image_colour_);
        TF_GL(glRenderbufferStorage, GL_RENDERBUFFER, GL_RGBA8, width, height);
        TF_GL(glBindRenderbuffer, GL_RENDERBUFFER, 0u);
        TF_GL(glGenFramebuffers, 1, &image_fbo_);
        TF_GL(glBindFramebuffer, GL_FRAMEBUFFER, image_fbo_);
        TF_GL(glFramebufferRenderbuffer, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
              image_colour_);
        image_w_ = width;
        image_h_ = height;
        lost = true;
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            quarn_log(LogLevel::Error,
                      "The window's image cannot be kept between frames: every frame is drawn "
                      "whole");
            // Also resets the target to 0, so this frame goes straight to the window.
            free_kept_image();
            keep_image_ = false;
            TF_GL(glBindFramebuffer, GL_FRAMEBUFFER, 0u);
            return true;
        }
    }
    target_fbo_ = image_fbo_;
    TF_GL(glBindFramebuffer, GL_FRAMEBUFFER, image_fbo_);
    return lost;
}

// Relies on the height stored by begin: in a 600 pixel high window, y0 100 and y1 150 give a
// scissor y of 450 and height 50. The scissor is what limits glClear, and it is left off
// afterwards.
void GlUiRenderer::clear_rect(const PixelBox& box, const Vec4f& color) {
    const int h = static_cast<int>(window_size_[1]);
    TF_GL(glEnable, GL_SCISSOR_TEST);
    TF_GL(glScissor, box.x0, h - box.y1, box.x1 - box.x0, box.y1 - box.y0);
    TF_GL(glClearColor, color[0], color[1], color[2], color[3]);
    TF_GL(glClear, GL_COLOR_BUFFER_BIT);
    TF_GL(glDisable, GL_SCISSOR_TEST);
}

void GlUiRenderer::present_kept_image() {
    if (image_fbo_ == 0) return;
    // A scissor left on would clip the blit too.
    TF_GL(glDisable, GL_SCISSOR_TEST);
    TF_GL(glBindFramebuffer, GL_READ_FRAMEBUFFER, image_fbo_);
    TF_GL(glBindFramebuffer, GL_DRAW_FRAMEBUFFER, 0u);
    TF_GL(glBlitFramebuffer, 0, 0, image_w_, image_h_, 0, 0, image_w_, image_h_,
          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    TF_GL(glBindFramebuffer, GL_FRAMEBUFFER, 0u);
    target_fbo_ = 0;
}

}  // namespace quarn
