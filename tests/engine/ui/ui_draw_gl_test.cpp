// Pixel probes of the UI renderer in a real window: Xvfb with Mesa's OpenGL 3.3 core.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/os.h"
#include "engine/text/ui_text.h"
#include "engine/text/ui_text_startup.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_draw.h"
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

// ---- redrawing only what changed --------------------------------------------------------

// Everything the scene below can show; each case changes one thing between two frames.
struct Scene {
    std::string field = "GET /users?page=2";
    float box_x = 620;
    Vec4f box_colour{0.9f, 0.45f, 0.1f, 1};
    float scroll = 0;
    bool popup = false;
    bool caret = true;
    int extra_size = 0;  // a label at a size no glyph was drawn at yet
};

void label(float x, float y, std::string_view text, float size, std::uint32_t id,
           Vec4f colour = {0.1f, 0.1f, 0.15f, 1}) {
    ui_set_next_fixed_x(x);
    ui_set_next_fixed_y(y);
    ui_set_next_pref_width(size_text());
    ui_set_next_pref_height(size_text());
    ui_set_next_font_size(size);
    ui_set_next_text_color(colour);
    Box* b = ui_create_box_with_id(Flag::DrawText, id);
    ui_box_equip_display_string(b, text);
}

void build_scene(const Scene& s) {
    // The page leaves a strip of the clear colour at the bottom.
    Box* page = panel(0, 0, 1000, 560, {0.96f, 0.96f, 0.97f, 1}, Flag::DrawBackground, 100);
    push_parent(page);
    // A text field with its caret.
    ui_set_next_border_thickness(2);
    ui_set_next_border_radius(6);
    ui_set_next_border_color({0.1f, 0.7f, 0.6f, 1});
    Box* field = panel(40, 30, 420, 40, {1, 1, 1, 1}, Flag::DrawBackground | Flag::DrawBorder, 101);
    push_parent(field);
    label(12, 8, s.field, 18, 102);
    if (s.caret) panel(300, 9, 2, 22, {0.1f, 0.1f, 0.15f, 1}, Flag::DrawBackground, 103);
    pop_parent();
    // A box that moves and changes colour, half on the page and half on the strip below it.
    ui_set_next_border_radius(10);
    panel(s.box_x, 530, 120, 60, s.box_colour, Flag::DrawBackground, 104);
    // A scrolled list under a clip.
    Box* list =
        panel(40, 120, 360, 200, {1, 1, 1, 1}, Flag::DrawBackground | Flag::ClipToBounds, 105);
    push_parent(list);
    for (int i = 0; i < 12; ++i) {
        const float y = 6 + static_cast<float>(i) * 24 - s.scroll;
        if (i % 2 == 0)
            panel(0, y - 2, 360, 24, {0.92f, 0.95f, 1, 1}, Flag::DrawBackground, 200 + i);
        label(10, y, "Request " + std::to_string(i) + ": /items/" + std::to_string(i * 7), 16,
              300 + i);
    }
    pop_parent();
    label(480, 160, "Response 200 OK, 1.2 kB in 35 ms", 20, 106, {0.1f, 0.5f, 0.2f, 1});
    label(480, 200, "{ \"id\": 42, \"name\": \"Ferns\" }", 15, 107);
    if (s.extra_size > 0) label(480, 400, "Qg&%", static_cast<float>(s.extra_size), 108);
    // A popup over part of everything, hiding what it covers.
    if (s.popup) {
        ui_set_next_border_thickness(1);
        ui_set_next_border_radius(8);
        ui_set_next_border_color({0.6f, 0.6f, 0.65f, 1});
        Box* pop = panel(200, 60, 360, 240, {1, 1, 1, 1},
                         Flag::DrawBackground | Flag::DrawBorder | Flag::OccludesBelow, 109);
        push_parent(pop);
        label(16, 16, "Save request as...", 18, 110);
        label(16, 50, "Collection: Ferns", 16, 111);
        pop_parent();
    }
    pop_parent();
}

class UiDamage : public UiPixels {
protected:
    void TearDown() override {
        ui_draw_set_always_whole(false);
        UiPixels::TearDown();
    }
    // One frame of the scene, read back before its swap.
    void frame(const Scene& s) {
        engine.waiting_allowed = false;
        FrameTurnHooks hooks;
        hooks.build = [&s] { build_scene(s); };
        hooks.before_frame_end = [this] { read_back(); };
        EXPECT_TRUE(frame_turn(hooks).drawn);
    }
    // Pixels that differ between two read-backs, and the first of them.
    static std::string compare(const std::vector<unsigned char>& a,
                               const std::vector<unsigned char>& b, int width) {
        if (a.size() != b.size()) return "sizes differ";
        std::size_t differ = 0, first = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) {
                if (differ == 0) first = i / 4;
                ++differ;
            }
        }
        if (differ == 0) return "";
        const std::size_t px = first % static_cast<std::size_t>(width);
        const std::size_t row = first / static_cast<std::size_t>(width);
        return std::to_string(differ) + " bytes differ, the first at x " + std::to_string(px) +
               ", " + std::to_string(row) + " rows from the bottom";
    }
};

// For each change between two frames: the screen after a frame that redrew only what changed
// is, pixel for pixel, the screen of the same frame drawn whole.
TEST_F(UiDamage, AFrameRedrawnWhereItChangedEqualsTheSameFrameDrawnWhole) {
    struct Case {
        const char* what;
        std::function<void(Scene&)> before, after;
        bool partial;  // the second frame redraws only part of the window
    } cases[] = {
        {"text changed in a field", nullptr, [](Scene& s) { s.field += "&q=fern"; }, true},
        {"a box moved", nullptr, [](Scene& s) { s.box_x += 37.5f; }, true},
        {"a colour changed", nullptr,
         [](Scene& s) {
             s.box_colour = {0.2f, 0.3f, 0.9f, 0.8f};
         },
         true},
        {"a list scrolled", nullptr, [](Scene& s) { s.scroll = 17; }, true},
        {"a popup opened", nullptr, [](Scene& s) { s.popup = true; }, true},
        {"a popup closed", [](Scene& s) { s.popup = true; }, [](Scene& s) { s.popup = false; },
         true},
        {"the caret blinked off", nullptr, [](Scene& s) { s.caret = false; }, true},
        {"the caret blinked on", [](Scene& s) { s.caret = false; },
         [](Scene& s) { s.caret = true; }, true},
        {"glyphs new to the atlas", nullptr, [](Scene& s) { s.extra_size = 43; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene first, second;
        if (c.before) c.before(first);
        second = first;
        c.after(second);
        ui_draw_set_always_whole(false);
        ui_draw_invalidate();
        frame(first);
        EXPECT_TRUE(ui_state.draw.drew_whole);
        // The process's first frame goes straight to the window; this one fills the kept image.
        frame(first);
        frame(second);
        const std::vector<unsigned char> partial = pixels;
        EXPECT_EQ(!ui_state.draw.drew_whole, c.partial);
        ui_draw_set_always_whole(true);
        frame(second);
        EXPECT_TRUE(ui_state.draw.drew_whole);
        EXPECT_EQ(compare(partial, pixels, w), "");
        // A frame without changes after it draws nothing again and shows the same.
        ui_draw_set_always_whole(false);
        frame(second);
        EXPECT_TRUE(ui_state.draw.damage.empty());
        EXPECT_EQ(compare(partial, pixels, w), "");
    }
}

TEST_F(UiDamage, ASmallChangeRepaintsASmallArea) {
    Scene s;
    ui_draw_invalidate();
    frame(s);
    frame(s);        // the kept image filled, also when the first frame went to the window
    s.field += "x";  // one key typed into the field
    frame(s);
    long long area = 0;
    for (const PixelBox& b : ui_state.draw.damage) area += b.area();
    EXPECT_FALSE(ui_state.draw.drew_whole);
    EXPECT_GT(area, 0);
    EXPECT_LT(area * 10, static_cast<long long>(w) * h)
        << area << " of " << w * h << " pixels repainted";
}

// A frame drawn as the process's first one goes straight into the window. Its glyphs new to
// the atlas, under two clips with a rectangle drawn between them, go up to the GPU in one
// upload (an upload between draws that read the glyph images makes a software renderer
// finish those draws first), and it shows what the same frame drawn whole into the kept image
// shows.
TEST_F(UiDamage, AFirstFrameUploadsItsNewGlyphsOnceAndShowsWhatAWholeFrameShows) {
    auto build = [] {
        Box* page = panel(0, 0, 1000, 560, {0.96f, 0.96f, 0.97f, 1}, Flag::DrawBackground, 400);
        push_parent(page);
        Box* left = panel(30, 40, 300, 120, {1, 1, 1, 1},
                          Flag::DrawBackground | Flag::ClipToBounds, 401);
        push_parent(left);
        label(8, 8, "Wq&7", 47, 402);
        pop_parent();
        ui_set_next_border_radius(6);
        panel(360, 40, 80, 80, {0.2f, 0.5f, 0.9f, 1}, Flag::DrawBackground, 403);
        Box* right = panel(480, 40, 300, 120, {1, 1, 1, 1},
                           Flag::DrawBackground | Flag::ClipToBounds, 404);
        push_parent(right);
        label(8, 8, "Zk@3", 53, 405);
        pop_parent();
        pop_parent();
    };
    engine.waiting_allowed = false;
    FrameTurnHooks hooks;
    hooks.build = build;
    hooks.before_frame_end = [this] { read_back(); };
    ui_draw_set_always_whole(false);
    ui_draw_invalidate();
    // Drawn as the process's first frame is: into a window not yet painted by the UI.
    engine.frames_drawn = 0;
    engine.ui_paints_window = false;
    const std::uint64_t uploads = ui_text_curve_uploads();
    EXPECT_TRUE(frame_turn(hooks).drawn);
    EXPECT_EQ(ui_text_curve_uploads() - uploads, 1u);
    EXPECT_GE(ui_state.draw.replay_text_flushes, 2) << "the labels lie under two clips";
    const std::vector<unsigned char> first = pixels;
    ui_draw_set_always_whole(true);
    EXPECT_TRUE(frame_turn(hooks).drawn);
    EXPECT_TRUE(ui_state.draw.drew_whole);
    // The window and the kept image may round a glyph's edge apart by a step or two.
    ASSERT_EQ(first.size(), pixels.size());
    int far = 0;
    for (std::size_t i = 0; i < first.size(); ++i) far += std::abs(first[i] - pixels[i]) > 2;
    EXPECT_EQ(far, 0) << compare(first, pixels, w);
}

TEST_F(UiDamage, AResizedWindowIsDrawnWholeAndRightAtItsNewSize) {
    Scene s;
    ui_draw_invalidate();
    frame(s);
    frame(s);  // the kept image filled, also when the first frame went to the window
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    ASSERT_NE(window, nullptr);
    const Vec2f old_size = engine.window_size;
    SDL_SetWindowSize(window, 1040, 660);
    // The resize arrives through the event pump: frames are turned until the engine has it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (engine.window_size == old_size && std::chrono::steady_clock::now() < deadline) {
        frame(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(engine.window_size[0], 1040);
    ASSERT_EQ(engine.window_size[1], 660);
    EXPECT_TRUE(ui_state.draw.drew_whole) << "the frame that took the new size";
    frame(s);
    frame(s);  // a frame after the resize frame, drawn where it changed (nothing)
    const std::vector<unsigned char> kept = pixels;
    EXPECT_EQ(w, 1040);
    ui_draw_set_always_whole(true);
    frame(s);
    EXPECT_EQ(compare(kept, pixels, w), "");
    ui_draw_set_always_whole(false);
    SDL_SetWindowSize(window, static_cast<int>(old_size[0]), static_cast<int>(old_size[1]));
    const auto back = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (engine.window_size != old_size && std::chrono::steady_clock::now() < back) {
        frame(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace
}  // namespace quarn
