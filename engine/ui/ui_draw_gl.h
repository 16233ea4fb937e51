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

private:
    void init_drawing();

    Shader* shader_ = nullptr;
    std::uint32_t vao_ = 0, instance_buffer_ = 0, index_buffer_ = 0;
    Vec2f window_size_{0, 0};
};

}  // namespace quarn
