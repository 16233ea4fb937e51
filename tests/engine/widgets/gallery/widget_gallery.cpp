// The widget gallery: every engine widget in a real window, for the tests under Xvfb and
// for looking at. Test-only; never part of the program.
//
//   widget_gallery [display|typing]
//
// "display" (the default) focuses the body area with a word selected and then stops the
// engine clock, so that the caret stays in its visible phase for screenshots. "typing"
// focuses the empty area at the top for typed input. Both write, into the working folder,
// "layout.txt" (the window rectangles of the boxes a test probes, one "name x0 y0 x1 y1"
// line each, after every drawn frame) and "typing.txt" (the typing area's text, whenever it
// changes).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/platform/os.h"
#include "engine/text/ui_text_startup.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_frame_turn.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_line_input.h"
#include "engine/widgets/ui_text_area.h"
#include "engine/widgets/ui_widgets.h"

namespace {

using namespace quarn;

constexpr Vec4f INK{0.11f, 0.12f, 0.14f, 1};
constexpr Vec4f PAPER{1, 1, 1, 1};
constexpr Vec4f PANEL{0.93f, 0.94f, 0.95f, 1};
constexpr Vec4f LINE{0.75f, 0.77f, 0.8f, 1};
constexpr Vec4f ERROR_RED{0.86f, 0.1f, 0.1f, 1};
constexpr FontHandle MONO = 4;

// TYPING_ID, BODY_ID and MENU_ID are named in more than one call, for example once to focus an
// area and once to build it. The calls must agree on the id, or the focus goes to a widget that is
// not there.
const std::uint32_t TYPING_ID = ui_id("gallery_typing");
const std::uint32_t BODY_ID = ui_id("gallery_body");
const std::uint32_t PLACEHOLDER_AREA_ID = ui_id("gallery_empty_area");
const std::uint32_t SEARCH_ID = ui_id("gallery_search");
const std::uint32_t SECRET_ID = ui_id("gallery_secret");
const std::uint32_t MENU_ID = ui_id("gallery_menu");

// The border colours have alpha 0 in all four states, so no outline shows. Fields not set here
// keep the defaults that the empty braces give them.
ButtonStyle button_style() {
    ButtonStyle s{};
    s.background_normal = {0.2f, 0.45f, 0.85f, 1};
    s.background_hovered = {0.25f, 0.52f, 0.92f, 1};
    s.background_pressed = {0.15f, 0.35f, 0.7f, 1};
    s.background_disabled = {0.8f, 0.82f, 0.85f, 1};
    s.border_normal = s.border_hovered = s.border_pressed = s.border_disabled = {0, 0, 0, 0};
    s.text_normal = s.text_hovered = s.text_pressed = {1, 1, 1, 1};
    s.text_disabled = {0.5f, 0.52f, 0.55f, 1};
    s.border_radius = 6;
    s.padding_x = 12;
    s.padding_y = 6;
    return s;
}

// Holds the scene and the text its widgets edit in place through pointers, so it has to outlive
// every frame. Each build() makes the box tree anew and notes boxes in `probes`. after_frame()
// then reads their rectangles, which is why it must run after the layout and before the next build
// clears the list.
struct Gallery {
    std::string scene;
    std::string typing;
    std::string body;
    std::string empty_area;
    std::string search;
    std::string secret = "hunter2";
    std::vector<TextAreaSyntaxSpan> spans;
    std::vector<TextAreaHighlight> highlights;
    // Byte offsets into `body`, the end exclusive, worked out once by the constructor from the
    // starting text.
    std::int64_t error_start = 0, error_end = 0;
    float left_width = 320;
    // Counts finished builds. build() raises it as its last step, so it reads 0 during the first
    // build and 1 during the second, while after_frame() sees 1 after the first.
    int builds = 0;
    // Differs from the empty `typing`, so the first after_frame() writes an empty typing.txt even
    // before a key is pressed.
    std::string written_typing = "\x01";
    // Boxes whose laid-out rectangles go to layout.txt (boxes live through the next build).
    std::vector<std::pair<std::string, const Box*>> probes;

    explicit Gallery(std::string s) : scene(std::move(s)) {
        const char* lines[] = {"{",
                               "  \"name\": \"Tallowfern\",",
                               "  \"count\": 12,",
                               "  \"enabled\": true,",
                               "  \"missing\" 42,",
                               "  \"tags\": [\"a\", \"b\"],"};
        for (int i = 0; i < 30; ++i) {
            body += i == 0 ? "{" : lines[1 + (i - 1) % 5];
            body += '\n';
        }
        body += "}";
        // Keys in one colour, the error after "missing" where a colon should be.
        for (std::size_t p = body.find('"'); p != std::string::npos;) {
            // p is an opening quote and q the closing one. The span includes both: the first
            // "name" has its quotes at 4 and 9, giving 4 to 10. Quoted values are coloured as well
            // as keys. Searching on from q + 1 keeps the quotes paired and the spans in ascending
            // order without overlap.
            std::size_t q = body.find('"', p + 1);
            // A quote without a partner ends the scan and gets no span.
            if (q == std::string::npos) break;
            spans.push_back({static_cast<std::int64_t>(p),
                             static_cast<std::int64_t>(q + 1),
                             {0.55f, 0.1f, 0.6f, 1}});
            p = body.find('"', q + 1);
        }
        std::size_t missing = body.find("\"missing\" ");
        // The search text is 10 bytes long including its final space, so the offset lands on the 4
        // of 42. It is found at 62, which makes the error range 72 to 74, just the two digits.
        error_start = static_cast<std::int64_t>(missing + 10);
        error_end = error_start + 2;
        std::size_t yes = body.find("true");
        highlights.push_back({static_cast<std::int64_t>(yes),
                              static_cast<std::int64_t>(yes + 4),
                              {1.0f, 0.85f, 0.3f, 0.45f},
                              {0.9f, 0.65f, 0.1f, 1}});
    }

    // Stores the pointer and not the rectangle, because the box has no layout yet while the tree
    // is being built. A part that is absent comes as null and gets no line in layout.txt. One name
    // may be added several times, as "selection" is for each selection box.
    void probe(const char* name, const Box* box) {
        if (box) probes.emplace_back(name, box);
    }

    // A single-line input in a bordered frame, as the application draws its inputs.
    TextInputResult framed_input(std::uint32_t id, std::string* text, const TextInputOptions& o,
                                 std::uint32_t frame_id) {
        // The ui_set_next calls apply to the box made next, so those up to push_parent shape the
        // frame and those after it the input inside. Moving one across that line restyles the
        // wrong box.
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_px(32));
        ui_set_next_padding({8, 0, 8, 0});
        ui_set_next_background_color(PAPER);
        ui_set_next_border_color(LINE);
        ui_set_next_border_thickness(1);
        ui_set_next_border_radius(6);
        ui_set_next_layout_axis(Axis::X);
        push_parent(ui_create_box_with_id(Flag::DrawBackground | Flag::DrawBorder, frame_id));
        ui_set_next_pref_height(size_pct(1));
        ui_set_next_text_color(INK);
        TextInputResult r = ui_text_input(id, text, o);
        if (r.caret) r.caret->background_color = INK;
        pop_parent();
        return r;
    }

    void left_column() {
        ui_set_next_pref_width(size_px(left_width));
        ui_set_next_pref_height(size_pct(1));
        ui_set_next_padding({12, 12, 12, 12});
        ui_set_next_background_color(PANEL);
        ui_set_next_layout_axis(Axis::Y);
        push_parent(ui_create_box_with_id(Flag::DrawBackground, ui_id("left")));
        // Stays in force for the text of the whole column until the matching pop near the end of
        // this method.
        ui_push_text_color(INK);
        probe("title", ui_text_sized("Widget gallery", 20));
        ui_spacer(size_px(8));
        ui_set_next_pref_height(size_children());
        ui_set_next_pref_width(size_pct(1));
        ui_row(ui_id("buttons"));
        ButtonResult send = ui_button_styled_with_icons("Send", button_style(), "", "", true);
        ui_spacer(size_px(8));
        ui_button_styled_with_icons("Disabled", button_style(), "", "", false);
        ui_spacer(size_px(8));
        ButtonResult menu = ui_button_styled_with_icons("Menu", button_style(), "", "", true);
        // Closes the row that ui_row opened, so that what follows is stacked in the column again.
        pop_parent();
        if (send.box && ui_signal_from_box(send.box).hovering())
            ui_tooltip_text(ui_id("send_tip"), "Sends the request", send.box);
        // Comes ahead of ui_popup_begin, so that a click is already recorded when this build asks
        // whether the menu is open.
        if (menu.clicked) ui_popup_open(MENU_ID);
        ui_set_next_background_color(PAPER);
        ui_set_next_border_color(LINE);
        ui_set_next_border_thickness(1);
        ui_set_next_border_radius(6);
        if (ui_popup_begin(MENU_ID, menu.box)) {
            ui_set_next_padding({8, 6, 8, 6});
            ui_column(ui_id("menu_items"));
            ui_text("Copy as cURL");
            ui_text("Duplicate");
            // Two pops are needed, one for the column of items and one for the popup itself. Both
            // belong inside the branch, since nothing was opened when ui_popup_begin returns
            // false.
            pop_parent();
            pop_parent();
        }
        ui_spacer(size_px(10));
        TextInputOptions search_options;
        search_options.placeholder = "Search";
        TextInputResult s = framed_input(SEARCH_ID, &search, search_options, ui_id("search_frame"));
        probe("input_placeholder", s.placeholder);
        ui_spacer(size_px(8));
        TextInputOptions secret_options;
        secret_options.masked = true;
        framed_input(SECRET_ID, &secret, secret_options, ui_id("secret_frame"));
        ui_spacer(size_px(10));
        // A scrolling list with its scrollbar beside it.
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_px(160));
        ui_set_next_layout_axis(Axis::X);
        push_parent(ui_create_box_with_id({}, ui_id("list_row")));
        ui_set_next_pref_width(size_pct(1, 0));
        ui_set_next_pref_height(size_pct(1));
        ui_set_next_background_color(PAPER);
        // ui_scroll_column takes no flags here, so the background flag is set ahead of it to make
        // the paper colour show.
        ui_set_next_flags(Flag::DrawBackground);
        Box* list = ui_scroll_column();
        for (int i = 0; i < 30; ++i) {
            char label[32];
            std::snprintf(label, sizeof label, "Request %d", i + 1);
            // Each row gets its own id, 1 to 30, so its identity does not depend on the label.
            ui_text_with_id(label, static_cast<std::uint32_t>(i + 1));
        }
        // Closes the list, so that the scrollbar becomes its neighbour in the row and does not
        // scroll with the content.
        pop_parent();
        ui_set_next_pref_width(size_px(8));
        ui_set_next_pref_height(size_pct(1));
        ui_set_next_background_color({0, 0, 0, 0.08f});
        ui_set_next_border_color({0.35f, 0.38f, 0.45f, 1});
        Box* bar = ui_scrollbar_y_for(list, ui_id("list_bar"));
        probe("list_bar", bar);
        pop_parent();
        ui_spacer(size_px(10));
        ui_text_wrapped("A wrapped label: long enough to need two lines in this column.");
        ui_pop_text_color();
        pop_parent();
    }

    void right_column() {
        ui_set_next_pref_width(size_pct(1, 0));
        ui_set_next_pref_height(size_pct(1));
        ui_set_next_padding({12, 12, 12, 12});
        ui_set_next_layout_axis(Axis::Y);
        push_parent(ui_create_box_with_id({}, ui_id("right")));
        ui_push_text_color(INK);
        // The typing area.
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_px(64));
        ui_set_next_background_color(PAPER);
        ui_set_next_border_color(LINE);
        ui_set_next_border_thickness(1);
        ui_set_next_padding({6, 4, 6, 4});
        ui_set_next_font(MONO);
        TextAreaOptions typing_options;
        typing_options.placeholder = "Type here";
        TextAreaResult t = ui_text_area(TYPING_ID, &typing, typing_options);
        if (t.caret) t.caret->background_color = INK;
        probe("typing", t.box);
        probe("typing_placeholder", t.placeholder);
        ui_spacer(size_px(10));
        // The body: gutter, colours, a highlight, a squiggle, a selection and the caret.
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_px(330));
        ui_set_next_background_color(PAPER);
        ui_set_next_border_color(LINE);
        ui_set_next_border_thickness(1);
        ui_set_next_padding({6, 4, 6, 4});
        ui_set_next_font(MONO);
        TextAreaOptions body_options;
        body_options.line_numbers = true;
        body_options.spans = spans;
        body_options.highlights = highlights;
        body_options.error_start = error_start;
        body_options.error_end = error_end;
        body_options.error_color = ERROR_RED;
        TextAreaResult b = ui_text_area(BODY_ID, &body, body_options);
        // Callers restyle the caret for a light background.
        if (b.caret) b.caret->background_color = INK;
        probe("body", b.box);
        probe("body_gutter", b.gutter);
        probe("caret", b.caret);
        for (Box* sel : b.selection_boxes) probe("selection", sel);
        // The squiggles and the scrollbar are recognised by their draw function. Squiggles are
        // looked for among the children of the content box, the bar among those of the area's
        // outer box.
        if (b.content) {
            for (Box* c = b.content->first; c; c = c->next) {
                if (c->custom_draw == ui_text_area_draw_error_squiggle) probe("squiggle", c);
            }
            for (Box* c = b.box->first; c; c = c->next) {
                if (c->custom_draw == ui_scrollbar_draw) probe("body_bar", c);
            }
        }
        if (b.gutter) {
            for (Box* n = b.gutter->first; n; n = n->next) {
                // A gutter box showing 2 is reported as "gutter_2". The probe list keeps its own
                // copy of the name, so this local string may go.
                std::string name = "gutter_" + std::string(n->display_string);
                probe(name.c_str(), n);
            }
        }
        ui_spacer(size_px(10));
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_px(40));
        ui_set_next_background_color(PAPER);
        ui_set_next_border_color(LINE);
        ui_set_next_border_thickness(1);
        ui_set_next_padding({6, 4, 6, 4});
        TextAreaOptions empty_options;
        empty_options.placeholder = "Body (none)";
        TextAreaResult e = ui_text_area(PLACEHOLDER_AREA_ID, &empty_area, empty_options);
        probe("area_placeholder", e.placeholder);
        ui_pop_text_color();
        pop_parent();
    }

    void build() {
        // Must come first: the boxes noted in the last build do not outlive this one.
        probes.clear();
        // Focus is asked for in the first build alone, so later clicks can move it elsewhere.
        if (builds == 0) {
            if (scene == "typing") {
                ui_focus_text_input(TYPING_ID, false);
            } else {
                ui_focus_text_input(BODY_ID, false);
            }
        }
        if (builds >= 1 && builds <= 2 && scene != "typing") {
            // "Tallowfern" on line 2 selected, caret at its end. The caret's blink starts
            // again at each build until the clock stops after the third, so that the still
            // picture shows it however long the first frames took.
            if (TextInputState* s = ui_text_input_state_find(BODY_ID)) {
                // The word starts at byte 13, so the selection runs from 13 to 23, with the caret
                // end, 23, in element 0.
                int at = static_cast<int>(body.find("Tallowfern"));
                s->edit.selection[0] = at + 10;
                s->edit.selection[1] = at;
                s->caret_reset_ns = engine_clock_ns();
            }
        }
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_pct(1));
        ui_set_next_layout_axis(Axis::X);
        push_parent(ui_create_box_with_id({}, ui_id("gallery")));
        left_column();
        ui_set_next_background_color(LINE);
        Box* handle = nullptr;
        // The divider is built after the left column, so a width it changes within 260 to 420
        // shows in that column from the next build on.
        ui_split_divider(true, &left_width, 260, 420, 7, {}, &handle);
        right_column();
        pop_parent();
        ++builds;
    }

    void after_frame(bool drawn) {
        // Still pictures: the caret stays in its shown phase once the selection is set.
        if (builds >= 3 && scene != "typing" && engine_clock_running()) engine_clock_stop();
        if (drawn) {
            std::ofstream out("layout.txt.tmp");
            for (const auto& [name, box] : probes) {
                const Rect& r = box->rect;
                out << name << ' ' << r.x0 << ' ' << r.y0 << ' ' << r.x1 << ' ' << r.y1 << '\n';
            }
            // Closing flushes the data before the rename puts the finished file in place. A test
            // polling layout.txt thus reads either the old list or the new one, not half of one.
            out.close();
            std::rename("layout.txt.tmp", "layout.txt");
        }
        // Does not depend on `drawn`: typed text is reported even after a frame that was built but
        // not drawn. Binary mode keeps the line feeds as they are.
        if (typing != written_typing) {
            std::ofstream out("typing.txt.tmp", std::ios::binary);
            out << typing;
            out.close();
            std::rename("typing.txt.tmp", "typing.txt");
            written_typing = typing;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    Gallery g(argc > 1 ? argv[1] : "display");
    ui_text_install();
    init("Widget gallery");
    const char* failed = nullptr;
    // Has to succeed before the first frame turn, because the first build already measures text
    // and uses the MONO handle.
    if (!ui_text_register_embedded_fonts(nullptr, &failed)) {
        std::fprintf(stderr, "fonts: %s\n", failed ? failed : "?");
        return 1;
    }
    engine.clear_color = PANEL;
    engine.waiting_allowed = true;
    request_redraw();
    FrameTurnHooks hooks;
    bool drawn = false;
    // The selection is set in the second build; make sure it comes.
    hooks.after_drain = [&] {
        // Waiting is allowed, so without these requests the loop could sleep before the third
        // build, after which the clock is stopped.
        if (g.builds < 3) request_redraw();
    };
    hooks.build = [&] { g.build(); };
    // Noted before the frame ends, for use after it. The reset below keeps a turn that skips this
    // hook from counting as drawn.
    hooks.before_frame_end = [&] { drawn = engine.drawing_this_frame; };
    hooks.after_frame_end = [&] {
        g.after_frame(drawn);
        drawn = false;
    };
    while (!engine.quit_requested) frame_turn(hooks);
    ui_engine_shutdown();
    deinit();
    return 0;
}
