// The response viewer alone in a real window, for the tests under Xvfb and for looking at.
// Test-only; never part of the program.
//
//   viewer_window FILE [--wrap] [--numbers] [--json] [--dark] [--select] [--markdown]
//
// With --markdown FILE is drawn by the markdown preview instead.
// Shows FILE in a viewer that fills the window, in the Light theme's colours (or Dark's).
// With --select the second line is selected and the viewer focused, for screenshots. Writes
// "ready" into the working folder once the text is indexed and coloured.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/actions/app_state.h"
#include "app/views/md_render.h"
#include "app/views/ui_response_viewer.h"
#include "app/views/views_state.h"
#include "app/widgets/theme.h"
#include "base/file.h"
#include "engine/platform/os.h"
#include "engine/text/ui_text.h"
#include "engine/text/ui_text_startup.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_frame_turn.h"

namespace {

using namespace quarn;

Vec4f vec(tf::ThemeRgba c) {
    return {c[0], c[1], c[2], c[3]};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: viewer_window FILE [--wrap] [--numbers] [--json] [--dark]\n");
        return 2;
    }
    std::string text;
    std::string error;
    if (!tf::file_read_all(argv[1], text, &error)) {
        std::fprintf(stderr, "viewer_window: %s\n", error.c_str());
        return 1;
    }
    tf::ResponseViewerOptions options;
    bool select = false;
    bool markdown = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--wrap") options.wrap = true;
        if (a == "--numbers") options.show_line_numbers = true;
        if (a == "--json") options.color_json = true;
        if (a == "--dark") tf::state.config.theme = tf::Theme::Dark;
        if (a == "--select") select = true;
        if (a == "--markdown") markdown = true;
    }
    tf::theme_set_active(tf::state.config.theme);
    ui_text_install();
    init("Viewer window");
    const char* failed = nullptr;
    std::int64_t mono = 0;
    if (!ui_text_register_embedded_fonts(&mono, &failed)) {
        std::fprintf(stderr, "fonts: %s\n", failed ? failed : "?");
        return 1;
    }
    tf::views_state.monospace_font = mono;
    engine.clear_color = vec(tf::theme_color(tf::ThemeColor::Background));
    engine.waiting_allowed = true;
    request_redraw();
    const std::uint32_t key = ui_id("viewer_window");
    bool ready_written = false;
    int builds = 0;
    FrameTurnHooks hooks;
    hooks.build = [&] {
        ++builds;
        if (select && builds == 3) {
            if (tf::ResponseViewerState* s = tf::rv_state_find(key)) {
                const std::size_t a = text.find('\n');
                const std::size_t b = a == std::string::npos ? text.size() : text.find('\n', a + 1);
                s->anchor = a == std::string::npos ? 0 : static_cast<std::int64_t>(a + 3);
                s->caret = static_cast<std::int64_t>(b == std::string::npos ? text.size() : b + 6);
                ui_state.text_focus_id = key;
            }
        }
        if (markdown) {
            ui_set_next_layout_axis(Axis::Y);
            ui_set_next_pref_width(size_pct(1));
            ui_set_next_pref_height(size_pct(1));
            ui_set_next_padding({16, 16, 16, 16});
            ui_set_next_background_color(vec(tf::theme_color(tf::ThemeColor::Surface)));
            push_parent(ui_create_box_with_id(Flag::DrawBackground, ui_id("md_page")));
            ui_push_font_size(14);
            ui_push_text_color(vec(tf::theme_color(tf::ThemeColor::Text)));
            tf::md_render(text, ui_id("md_preview"));
            ui_pop_text_color();
            ui_pop_font_size();
            pop_parent();
            return;
        }
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_pct(1));
        ui_set_next_font(mono);
        ui_set_next_font_size(14);
        ui_set_next_text_color(vec(tf::theme_color(tf::ThemeColor::Text)));
        ui_set_next_background_color(vec(tf::theme_color(tf::ThemeColor::Surface)));
        ui_set_next_border_color(vec(tf::theme_color(tf::ThemeColor::Border)));
        ui_set_next_border_thickness(1);
        ui_set_next_padding({8, 8, 8, 8});
        tf::draw_response_viewer(key, &text, options);
    };
    hooks.after_frame_end = [&] {
        if (builds < 4) request_redraw();
        if (!ready_written && (markdown || tf::response_viewer_ready(key))) {
            ready_written = true;
            tf::file_write_atomic("ready", "ready");
        }
    };
    while (!engine.quit_requested) frame_turn(hooks);
    ui_engine_shutdown();
    tf::response_viewers_free_all();
    deinit();
    return 0;
}
