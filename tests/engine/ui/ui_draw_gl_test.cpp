// Pixel probes of the UI renderer in a real window: Xvfb with Mesa's OpenGL 3.3 core.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/os.h"
#include "engine/text/ui_text.h"
#include "engine/text/ui_text_startup.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_frame_turn.h"
#include "tests/engine/ui/xvfb.h"

namespace quarn {
namespace {

struct Rgba {
    int r, g, b, a;
};

class GlEnvironment : public ::testing::Environment {
public:
    test::Xvfb xvfb;
    bool ready = false;
    std::string error;

    void SetUp() override {
        if (!xvfb.start(&error)) return;
        ui_text_install();  // the program's text engine, started by ui_init
        init("ui pixel probes");
        const char* failed = nullptr;
        ready = ui_state.initialised && ui_state.draw.renderer != nullptr &&
                ui_text_register_embedded_fonts(nullptr, &failed);
        if (!ready) error = failed ? failed : "no GL renderer";
    }
    void TearDown() override {
        if (ui_state.initialised) ui_engine_shutdown();
        deinit();
        ui_set_text_engine(nullptr);
        os_set_ui_hooks(UiPlatformHooks{});
        xvfb.stop();
    }
};

GlEnvironment* g_env =
    static_cast<GlEnvironment*>(::testing::AddGlobalTestEnvironment(new GlEnvironment));

class UiPixels : public ::testing::Test {
protected:
    std::vector<unsigned char> pixels;
    int w = 0, h = 0;

    void SetUp() override {
        if (!g_env->ready) FAIL() << g_env->error;
    }

    // One frame drawn through the program's frame turn, read back before the swap.
    void draw(const std::function<void()>& build) {
        engine.waiting_allowed = false;  // every frame is cleared and drawn
        FrameTurnHooks hooks;
        hooks.build = build;
        for (int i = 0; i < 2; ++i) {  // the first frame shows the window
            if (i == 1) hooks.before_frame_end = [this] { read_back(); };
            EXPECT_TRUE(frame_turn(hooks).drawn);
        }
    }
    void read_back() {
        w = static_cast<int>(engine.window_size[0]);
        h = static_cast<int>(engine.window_size[1]);
        pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    Rgba at(int x, int y) const {
        std::size_t i = (static_cast<std::size_t>(h - 1 - y) * w + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    static bool near(Rgba a, Rgba b, int tol = 4) {
        return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol &&
               std::abs(a.b - b.b) <= tol;
    }
    void expect_at(int x, int y, Rgba want, const char* what) const {
        Rgba got = at(x, y);
        EXPECT_TRUE(near(got, want))
            << what << " at (" << x << ", " << y << "): got " << got.r << "," << got.g << ","
            << got.b << " want " << want.r << "," << want.g << "," << want.b;
    }
};

const Rgba CLEAR{51, 51, 51, 255};  // the engine's clear colour 0.2
const Rgba RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255}, BLUE{0, 0, 255, 255},
    WHITE{255, 255, 255, 255};

Box* panel(float x, float y, float w, float h, Vec4f bg, BoxFlags flags, std::uint32_t id) {
    ui_set_next_fixed_x(x);
    ui_set_next_fixed_y(y);
    ui_set_next_pref_width(size_px(w));
    ui_set_next_pref_height(size_px(h));
    ui_set_next_background_color(bg);
    return ui_create_box_with_id(flags, id);
}

TEST_F(UiPixels, Fill) {
    draw([] { panel(50, 50, 100, 100, {0, 0, 1, 1}, Flag::DrawBackground, 1); });
    expect_at(100, 100, BLUE, "inside");
    expect_at(51, 51, BLUE, "corner of a square box");
    expect_at(160, 100, CLEAR, "right of it");
    expect_at(100, 160, CLEAR, "below it");
}

TEST_F(UiPixels, BorderRing) {
    draw([] {
        ui_set_next_border_thickness(4);
        ui_set_next_border_color({0, 1, 0, 1});
        panel(600, 50, 100, 100, {0, 0, 0, 0}, Flag::DrawBorder, 2);
    });
    expect_at(601, 100, GREEN, "left edge of the ring");
    expect_at(698, 100, GREEN, "right edge of the ring");
    expect_at(650, 52, GREEN, "top edge of the ring");
    expect_at(650, 100, CLEAR, "inside the ring");
    expect_at(612, 100, CLEAR, "just inside the ring");
}

TEST_F(UiPixels, RoundedCorner) {
    draw([] {
        ui_set_next_border_radius(30);
        panel(400, 50, 100, 100, {1, 1, 1, 1}, Flag::DrawBackground, 3);
    });
    expect_at(401, 51, CLEAR, "outside the rounded corner");
    expect_at(450, 100, WHITE, "centre");
    expect_at(401, 100, WHITE, "middle of the left side");
    expect_at(420, 70, WHITE, "inside the arc");
}

TEST_F(UiPixels, Rotation) {
    draw([] {
        ui_set_next_rotation(1.5707964f);
        panel(250, 290, 200, 20, {1, 0, 0, 1}, Flag::DrawBackground, 4);
    });
    // The 200 x 20 bar turned a quarter round its centre (350, 300) stands upright.
    expect_at(350, 300, RED, "centre");
    expect_at(350, 220, RED, "above the centre, only covered when rotated");
    expect_at(270, 300, CLEAR, "left part of the unrotated bar");
}

TEST_F(UiPixels, Scissor) {
    draw([] {
        Box* clip = panel(50, 300, 60, 60, {0, 0, 0, 0}, Flag::ClipToBounds, 5);
        push_parent(clip);
        panel(0, 0, 200, 200, {1, 0, 0, 1}, Flag::DrawBackground, 6);
        pop_parent();
    });
    expect_at(80, 330, RED, "inside the clip");
    expect_at(108, 358, RED, "last pixel of the clip");
    expect_at(150, 330, CLEAR, "right of the clip");
    expect_at(80, 400, CLEAR, "below the clip");
}

TEST_F(UiPixels, Image) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    const unsigned char texels[16] = {255, 0, 0,   255, 0,   255, 0,   255,
                                      0,   0, 255, 255, 255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    draw([tex] {
        ui_set_next_fixed_x(200);
        ui_set_next_fixed_y(400);
        ui_set_next_pref_width(size_px(64));
        ui_set_next_pref_height(size_px(64));
        ui_image(tex);
    });
    // The first row of the texture is at the top.
    expect_at(216, 416, RED, "top left texel");
    expect_at(248, 416, GREEN, "top right texel");
    expect_at(216, 448, BLUE, "bottom left texel");
    expect_at(248, 448, WHITE, "bottom right texel");
    expect_at(280, 416, CLEAR, "beside the image");
    glDeleteTextures(1, &tex);
}

TEST_F(UiPixels, LabelThroughTheRealTextEngine) {
    Box* text = nullptr;
    draw([&] {
        Box* bg = panel(100, 450, 300, 60, {1, 1, 1, 1}, Flag::DrawBackground, 7);
        push_parent(bg);
        ui_set_next_pref_width(size_text());
        ui_set_next_pref_height(size_text());
        ui_set_next_font_size(32);
        ui_set_next_text_color({0, 0, 0, 1});
        text = ui_create_box_with_id(Flag::DrawText, 8);
        ui_box_equip_display_string(text, "Quarn Hg");
        pop_parent();
    });
    const Rect label = text->rect;  // the last build's boxes live until the next build
    ASSERT_GT(label.x1 - label.x0, 60);
    // Dark ink inside the label's box, white panel around it and no ink outside the box.
    int ink = 0, stray = 0;
    for (int y = 450; y < 510; ++y) {
        for (int x = 100; x < 400; ++x) {
            Rgba p = at(x, y);
            bool dark = p.r < 100 && p.g < 100 && p.b < 100;
            bool inside =
                x >= label.x0 - 1 && x <= label.x1 + 1 && y >= label.y0 - 1 && y <= label.y1 + 1;
            if (dark && inside) ++ink;
            if (dark && !inside) ++stray;
        }
    }
    EXPECT_GT(ink, 150);
    EXPECT_EQ(stray, 0);
    expect_at(390, 500, WHITE, "the panel right of the label");
}

}  // namespace
}  // namespace quarn
