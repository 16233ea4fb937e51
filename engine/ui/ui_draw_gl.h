// The OpenGL renderer of the UI: one program for instanced rounded rectangles and images, a
// vertex array with the 96-byte instance layout, and a six-index quad.
#pragma once

#include <cstdint>

#include "engine/ui/ui_draw.h"

namespace quarn {

struct Shader;

class GlUiRenderer : public UiRenderer {
public:
    GlUiRenderer() = default;
    GlUiRenderer(const GlUiRenderer&) = delete;
    GlUiRenderer& operator=(const GlUiRenderer&) = delete;
    ~GlUiRenderer() override;

    // Builds the UI program and the buffers (init_drawing). False after logging.
    bool init();

    void begin(Vec2f window_size, const float* projection) override;
    void bind_ui_program(const float* projection) override;
    void set_scissor(bool enabled, const Rect& rect) override;
    void draw_instances(const RectInstance* instances, std::size_t count, bool textured,
                        std::uint32_t texture_id, int blur) override;
    void unbind() override;
    void end() override;

    bool keeps_image() const override { return keep_image_; }
    bool begin_kept_image(int width, int height) override;
    void clear_rect(const PixelBox& box, const Vec4f& color) override;
    void present_kept_image() override;
    // Off: every frame is drawn straight into the window, whole.
    void set_keep_image(bool keep) { keep_image_ = keep; }

private:
    void init_drawing();
    void free_kept_image();

    Shader* shader_ = nullptr;
    std::uint32_t vao_ = 0, instance_buffer_ = 0, index_buffer_ = 0;
    Vec2f window_size_{0, 0};
    bool keep_image_ = true;
    // The kept image: a framebuffer with one colour renderbuffer the window's size.
    std::uint32_t image_fbo_ = 0, image_colour_ = 0;
    int image_w_ = 0, image_h_ = 0;
    std::uint32_t target_fbo_ = 0;  // what begin binds
};

}  // namespace quarn
