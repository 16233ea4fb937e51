// The sample sheet of the application widgets in a real window, in one theme, for the tests
// under Xvfb and for looking at. Test-only; never part of the program.
//
//   widget_sheet light|dark
//
// Every button variant at both sizes (one disabled), icon buttons, checkboxes, radio
// buttons, text inputs (empty, focused with its text selected, masked), the warning icon, a
// context menu and a table. After the third build the engine clock stops, so the caret
// stays in its shown phase. After every drawn frame it writes "layout.txt" into the working
// folder: the window rectangles of the boxes the tests probe, one "name x0 y0 x1 y1" line
// each.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/widgets/buttons.h"
#include "app/widgets/chord_label.h"
#include "app/widgets/menus.h"
#include "app/widgets/table.h"
#include "app/widgets/text_input.h"
#include "app/widgets/theme.h"
#include "app/widgets/toggles.h"
#include "app/widgets/tooltips.h"
#include "engine/platform/os.h"
#include "engine/text/ui_text_startup.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_frame_turn.h"
#include "engine/widgets/ui_widgets.h"

namespace {

using namespace quarn;
using namespace tf;

const std::uint32_t URL_ID = ui_id("sheet_url");
// Used in two places that must agree: build() asks for the focus by this id, and inputs() draws
// the input with it.
const std::uint32_t FOCUSED_ID = ui_id("sheet_focused");
const std::uint32_t SECRET_ID = ui_id("sheet_secret");

// One table line: enabled feeds the check mark in column 0, key and value the texts of columns 1
// and 2.
struct Row {
    const char* key;
    const char* value;
    bool enabled;
};
constexpr Row TABLE_ROWS[] = {
    {"Accept", "application/json", true},
    {"X-Trace", "on", false},
    {"User-Agent", "Tallowfern", true},
};

// The cell callback given to draw_table(). It pushes one box, fills it and pops it again, so the
// parent stack is left as it was found. row indexes TABLE_ROWS directly and has to be 0 to 2,
// which holds because draw_table() gets one key per element.
void table_cell(void* data, std::int64_t row, std::int64_t column, float width,
                ThemeRgba background) {
    (void)data;
    // A positive width is taken in pixels; zero or less takes a share of the parent instead. These
    // settings go to the next box created, so they stand before ui_create_box_with_id().
    ui_set_next_pref_width(width > 0 ? size_px(width) : size_pct(1));
    ui_set_next_pref_height(size_pct(1));
    ui_set_next_background_color(background);
    ui_set_next_align_x(column == 0 ? Align::Center : Align::Start);
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    push_parent(ui_create_box_with_id(Flag::DrawBackground, 0));
    const Row& r = TABLE_ROWS[row];
    if (column == 0) {
        draw_check_indicator(r.enabled);
    } else {
        ui_padding(12, 0, 12, 0);
        ui_set_next_text_color(theme_color(ThemeColor::Text));
        ui_text_sized(column == 1 ? r.key : r.value, 14);
    }
    pop_parent();
}

// Holds what has to outlive a single build: the values the widgets edit through pointers, the
// radio choice and the build counter. main() keeps one Sheet for the whole run and drives it
// through build() and after_frame().
struct Sheet {
    std::string url;
    std::string focused = "https://example.com/api";
    std::string secret = "hunter2";
    bool follow = true, verify = false, only_id = true;
    int body_kind = 0;
    int builds = 0;
    // Names and boxes gathered during one build and read by after_frame(), once the boxes have
    // their rectangles. build() clears the list first, so no pointer from an earlier build is
    // used.
    std::vector<std::pair<std::string, const Box*>> probes;

    // A null box is left out, so its name is missing from layout.txt; the GUI test keeps polling
    // until all the names it needs are there.
    void probe(const char* name, const Box* box) {
        if (box) probes.emplace_back(name, box);
    }

    static void heading(std::string_view text) {
        ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
        ui_set_next_font_weight(700);
        ui_text_sized(text, 12);
        ui_spacer(size_px(6));
    }

    // Leaves the new row as the current parent; the caller has to end it with pop_parent().
    static void line_row(std::uint32_t id) {
        ui_set_next_pref_width(size_children());
        ui_set_next_pref_height(size_children());
        ui_set_next_align_y(Align::Center);
        ui_row(id);
    }

    void buttons() {
        static constexpr std::pair<ButtonVariant, const char*> VARIANTS[] = {
            {ButtonVariant::Primary, "Primary"},
            {ButtonVariant::SecondaryGrey, "Secondary"},
            {ButtonVariant::SecondaryColored, "Colored"},
            {ButtonVariant::TertiaryGrey, "Tertiary"},
            {ButtonVariant::TertiaryColored, "Tert. colored"},
            {ButtonVariant::LinkGrey, "Link"},
            {ButtonVariant::LinkColored, "Link colored"},
        };
        heading("Buttons");
        for (ButtonSize size : {ButtonSize::Small, ButtonSize::Medium}) {
            const bool small = size == ButtonSize::Small;
            line_row(ui_id(small ? "small_buttons" : "medium_buttons"));
            for (const auto& [variant, name] : VARIANTS) {
                // The part after "###" keeps the keys apart while the visible text stays the same:
                // "Primary###s_Primary" in the small row and "Primary###m_Primary" in the medium
                // one.
                std::string label = std::string(name) + (small ? "###s_" : "###m_") + name;
                const bool first = variant == ButtonVariant::Primary;
                // The plus icon goes only to the medium Primary button, the chevron to
                // TertiaryGrey at both sizes. The probed small Primary button therefore has no
                // icon.
                ButtonWithBox b = draw_button_with_box(
                    label, variant, size, true,
                    first && !small ? std::optional(ICON::Plus) : std::nullopt,
                    variant == ButtonVariant::TertiaryGrey ? std::optional(ICON::Chevron)
                                                           : std::nullopt);
                if (first && small) probe("primary", b.box);
                ui_spacer(size_px(8));
            }
            if (!small) draw_button_with_box("Disabled", ButtonVariant::Primary, size, false);
            pop_parent();
            ui_spacer(size_px(8));
        }
    }

    void icons_and_toggles() {
        heading("Icon buttons, toggles, warning");
        line_row(ui_id("toggles"));
        draw_icon_button(ICON::Settings, 20, ButtonVariant::TertiaryGrey, IconButtonSize::Small,
                         "Settings");
        ui_spacer(size_px(4));
        draw_icon_button(ICON::Copy, 16, ButtonVariant::SecondaryGrey, IconButtonSize::ExtraSmall,
                         "Copy");
        ui_spacer(size_px(4));
        draw_icon_button(ICON::Plus, 16, ButtonVariant::Primary, IconButtonSize::ExtraSmall, "Add");
        ui_spacer(size_px(4));
        draw_icon_button(ICON::Close, 16, ButtonVariant::TertiaryColored,
                         IconButtonSize::ExtraSmall, "Close");
        ui_spacer(size_px(20));
        draw_checkbox(&follow, "Follow redirects");
        // Takes the box draw_checkbox() has just added to the row, and its first child, the check
        // square. It must come before the next spacer, which would become the last child.
        probe("checkbox_on", ui_top_parent()->last->first);
        ui_spacer(size_px(16));
        draw_checkbox(&verify, "Verify TLS");
        ui_spacer(size_px(16));
        draw_checkbox(&only_id, "###only_id");
        ui_spacer(size_px(20));
        // Both radio buttons share body_kind. A click on XML sets it to 1 only after JSON was
        // drawn as chosen with body_kind 0, so the new choice shows in the next build.
        if (draw_radio_button("JSON###kind_json", body_kind == 0)) body_kind = 0;
        ui_spacer(size_px(12));
        if (draw_radio_button("XML###kind_xml", body_kind == 1)) body_kind = 1;
        ui_spacer(size_px(20));
        draw_warning_icon("sheet", "Unsaved changes");
        ui_spacer(size_px(6));
        ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
        ui_text_sized(shortcut_chord_label({Keycode::TAB, CHORD_CTRL | CHORD_SHIFT}), 14);
        pop_parent();
        ui_spacer(size_px(14));
    }

    void inputs() {
        heading("Text inputs");
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_children());
        ui_row(ui_id("inputs"));
        TextInputOptions empty;
        empty.placeholder = "Enter URL or paste text";
        ui_set_next_pref_width(size_px(280));
        draw_text_input(URL_ID, &url, empty, ICON::Search);
        ui_spacer(size_px(12));
        ui_set_next_pref_width(size_px(280));
        TextInputResult f = draw_text_input(FOCUSED_ID, &focused, {});
        // The returned box lies inside the frame; its parent carries the border whose colour the
        // GUI test reads.
        if (f.box) probe("focused_input", f.box->parent);
        ui_spacer(size_px(12));
        TextInputOptions masked;
        masked.masked = true;
        ui_set_next_pref_width(size_px(200));
        draw_text_input(SECRET_ID, &secret, masked, ICON::Lock);
        pop_parent();
        ui_spacer(size_px(14));
    }

    void menu_and_table() {
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_children());
        ui_row(ui_id("bottom"));
        // A context menu as its popup shows it (drawn in place: an open popup would take
        // the text focus away from the focused input).
        ui_set_next_pref_width(size_px(200));
        ui_set_next_pref_height(size_children());
        ui_column(ui_id("menu_column"));
        heading("Context menu");
        // Comes after heading(), because the look goes to the next box created, which must be the
        // menu and not the heading's text.
        context_menu_style();
        ui_set_next_pref_width(size_px(180));
        ui_set_next_pref_height(size_children());
        ui_set_next_layout_axis(Axis::Y);
        Box* menu = ui_create_box_with_id({}, ui_id("sheet_menu"));
        push_parent(menu);
        ui_padding(4, 4, 4, 4);
        draw_context_menu_item("sheet_rename", "Rename", false);
        draw_context_menu_item("sheet_duplicate", "Duplicate", false);
        draw_context_menu_item("sheet_delete", "Delete", true);
        pop_parent();
        probe("menu", menu);
        pop_parent();
        ui_spacer(size_px(24));
        ui_set_next_pref_width(size_pct(1, 0));
        ui_set_next_pref_height(size_children());
        ui_column(ui_id("table_column"));
        heading("Table");
        // The first two columns take 44 + 180 = 224 pixels; the 0 of "Value" leaves its width
        // open, which table_cell() handles with its percentage size.
        static constexpr TableColumn COLUMNS[] = {{"", 44}, {"Key", 180}, {"Value", 0}};
        std::vector<std::string_view> keys;
        // The views point into string literals of TABLE_ROWS, so they stay valid however long the
        // table keeps them.
        for (const Row& r : TABLE_ROWS) keys.emplace_back(r.key);
        draw_table("sheet_table", COLUMNS, keys, &table_cell, nullptr, true);
        // The table is the last child added to this column, so this must directly follow
        // draw_table(). The probe then walks to the third child of the table's first child, a path
        // that has to follow when draw_table() nests its header differently.
        const Box* table = ui_top_parent()->last;
        if (table && table->first) probe("header_cell", table->first->first->next->next);
        pop_parent();
        pop_parent();
    }

    // Builds the whole sheet once, from top to bottom. Every helper it calls leaves the parent
    // stack as it found it, so the two pops at the end match the pushes here.
    void build() {
        probes.clear();
        // The focused input, its whole text selected, from the first build on.
        if (builds == 0) ui_focus_text_input(FOCUSED_ID, true);
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_pct(1));
        ui_set_next_padding({20, 16, 20, 16});
        ui_set_next_background_color(theme_color(ThemeColor::Background));
        ui_set_next_layout_axis(Axis::Y);
        push_parent(ui_create_box_with_id(Flag::DrawBackground, ui_id("sheet")));
        ui_push_text_color(theme_color(ThemeColor::Text));
        buttons();
        icons_and_toggles();
        inputs();
        menu_and_table();
        ui_pop_text_color();
        pop_parent();
        // Counted at the end, so after_frame() and the redraw hook in main() see only completed
        // builds.
        ++builds;
    }

    // Runs after every turn, drawn or not. The clock is stopped once, in the first turn that finds
    // three builds done; the running check keeps later turns from stopping it again.
    void after_frame(bool drawn) {
        if (builds >= 3 && engine_clock_running()) engine_clock_stop();
        if (!drawn) return;
        // Written under another name and then renamed over layout.txt, so the GUI test, which
        // polls the file while the sheet runs, reads a whole list and not a half-written one.
        std::ofstream out("layout.txt.tmp");
        for (const auto& [name, box] : probes) {
            const Rect& r = box->rect;
            out << name << ' ' << r.x0 << ' ' << r.y0 << ' ' << r.x1 << ' ' << r.y1 << '\n';
        }
        // Closing writes out the buffered lines; the rename must not come before it.
        out.close();
        std::rename("layout.txt.tmp", "layout.txt");
    }
};

}  // namespace

// Without an argument the theme is light; any other word than the two names ends with code 2, and
// fonts that can't be registered end with code 1.
int main(int argc, char** argv) {
    const std::string theme = argc > 1 ? argv[1] : "light";
    if (theme != "light" && theme != "dark") {
        std::fprintf(stderr, "usage: widget_sheet light|dark\n");
        return 2;
    }
    theme_set_active(theme == "dark" ? Theme::Dark : Theme::Light);
    Sheet sheet;
    ui_text_install();
    // The GUI test waits for exactly these window titles, so both places have to change together.
    init(theme == "dark" ? "Widget sheet Dark" : "Widget sheet Light");
    const char* failed = nullptr;
    if (!ui_text_register_embedded_fonts(nullptr, &failed)) {
        std::fprintf(stderr, "fonts: %s\n", failed ? failed : "?");
        return 1;
    }
    engine.clear_color = theme_color(ThemeColor::Background);
    engine.waiting_allowed = true;
    // With waiting allowed the loop may sleep until something happens, so the first frame is asked
    // for explicitly.
    request_redraw();
    FrameTurnHooks hooks;
    // Carries one fact between two hooks of the same turn: before_frame_end copies whether the
    // frame is drawn, and after_frame_end passes it on and resets it, so a turn that doesn't set
    // it counts as not drawn.
    bool drawn = false;
    // The focus and the selection settle over the first builds; make sure they come.
    hooks.after_drain = [&] {
        // Asks for frames until three builds are done, for instance after builds 1 and 2 but no
        // longer after 3, the count at which after_frame() stops the clock.
        if (sheet.builds < 3) request_redraw();
    };
    hooks.build = [&] { sheet.build(); };
    hooks.before_frame_end = [&] { drawn = engine.drawing_this_frame; };
    hooks.after_frame_end = [&] {
        sheet.after_frame(drawn);
        drawn = false;
    };
    while (!engine.quit_requested) frame_turn(hooks);
    ui_engine_shutdown();
    deinit();
    return 0;
}
