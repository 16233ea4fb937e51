// The Settings dialog: theme, language, time-out, redirects, certificate checks and the body
// editors' indentation. Every change is saved to config.json at once.
#include <charconv>
#include <cstdio>
#include <string>

#include "app/actions/app_state.h"
#include "app/actions/tree_saves.h"
#include "app/model/config.h"
#include "app/model/i18n.h"
#include "app/shell/dialog.h"
#include "app/shell/dialog_bodies.h"
#include "app/shell/shell_state.h"
#include "app/widgets/scrollbar.h"
#include "app/widgets/text_input.h"
#include "app/widgets/theme.h"
#include "app/widgets/toggles.h"
#include "base/text.h"
#include "engine/text/ui_text.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

using quarn::Box;
using quarn::Flag;
using quarn::pop_parent;
using quarn::push_parent;
using quarn::Signal;
using quarn::size_children;
using quarn::size_pct;
using quarn::size_px;
using quarn::ui_state;

namespace tf {

namespace {

// The popup ids do double duty: `ui_state.open_popup_id` is compared with them to tell which list
// is open, and each dropdown button derives its own id from its popup's.
constexpr std::uint32_t THEME_SELECTOR_POPUP = 0x50860BCE;     // "theme_selector"
constexpr std::uint32_t THEME_SCROLLBAR = 0x403EAD5F;          // "theme_scrollbar"
constexpr std::uint32_t LANGUAGE_SELECTOR_POPUP = 0x15FAC929;  // "language_selector"
constexpr std::uint32_t REQUEST_TIMEOUT_INPUT = 0xD3EB303D;    // "request_timeout_input"
constexpr std::uint32_t TAB_WIDTH_INPUT = 0x6A25EC58;          // "tab_width_input"

// One hour. It has seven digits, as many as the timeout field's `max_len`, so the limit can be
// typed in full; a larger entry such as 9999999 comes down to 3600000 on commit.
constexpr std::int64_t TIMEOUT_MAX_MS = 3'600'000;

// Language names are shown in their own language, never translated.
std::string_view language_name(Language language) {
    return language == Language::German ? "Deutsch" : "English";
}

// Lets ASCII digits through and refuses signs, points and spaces. The range is not checked here
// but when the field is committed through `settings_commit_number`.
bool digits_only(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// The dropdown button showing `value`; returns it for the popup's anchor.
Box* dropdown(std::uint32_t popup, std::string_view value) {
    quarn::ui_set_next_pref_width(size_children());
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_set_next_background_color(theme_color(ThemeColor::Background));
    quarn::ui_set_next_border_color(theme_color(ThemeColor::Border));
    quarn::ui_set_next_border_thickness(0.5f);
    quarn::ui_set_next_border_radius(8);
    quarn::ui_set_next_layout_axis(quarn::Axis::X);
    // The button needs an id different from its popup's, yet the same in every frame, so the
    // popup's id is XORed with a fixed pattern: 0x50860BCE gives 0x0ADC5194.
    Box* button = quarn::ui_create_box_with_id(
        Flag::DrawBackground | Flag::DrawBorder | Flag::MouseClickable | Flag::KeyboardClickable,
        popup ^ 0x5a5a5a5au);
    quarn::ui_box_set_hover_cursor(button, quarn::CursorKind::HAND);
    const Signal s = quarn::ui_signal_from_box(button);
    push_parent(button);
    quarn::ui_padding(12, 6, 12, 6);
    quarn::ui_set_next_font_size(14);
    quarn::ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    quarn::ui_text_with_id(value, 0);
    quarn::ui_spacer(size_px(12));
    quarn::ui_set_next_font_size(16);
    quarn::ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    quarn::ui_text_with_id(icon_glyph(ICON::Chevron), 0);
    pop_parent();
    // Whether the pointer is over the button is known only once the box exists, so the hover
    // colour replaces the one set before its creation.
    if (s.hovering()) button->background_color = theme_color(ThemeColor::SurfaceHover);
    // A click while this popup is already open does not open it again.
    if (s.clicked() && ui_state.open_popup_id != popup) quarn::ui_popup_open(popup);
    return button;
}

// One row of a dropdown's list; returns clicked.
bool list_row(std::string_view id_text, std::string_view name, bool current) {
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_set_next_border_radius(8);
    quarn::ui_set_next_layout_axis(quarn::Axis::X);
    // The id comes from `id_text` rather than the shown name, so the caller must pass a text that
    // is unique among the rows and stays the same between frames.
    Box* row = quarn::ui_create_box_with_id(
        Flag::DrawBackground | Flag::MouseClickable | Flag::KeyboardClickable,
        quarn::ui_id(id_text));
    quarn::ui_box_set_hover_cursor(row, quarn::CursorKind::HAND);
    if (current) quarn::ui_nav_prefer(row);  // the list opens at the current choice
    const Signal s = quarn::ui_signal_from_box(row);
    // The row is created with DrawBackground whether hovered or not; at rest its background is
    // simply transparent.
    row->background_color =
        s.hovering() ? theme_color(ThemeColor::SurfaceHover) : TRANSPARENT_COLOR;
    push_parent(row);
    quarn::ui_padding(8, 4, 8, 4);
    quarn::ui_set_next_pref_width(size_children());
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    quarn::ui_set_next_font_size(14);
    quarn::ui_set_next_text_color(
        theme_color(current ? ThemeColor::Text : ThemeColor::TextSecondary));
    quarn::ui_text_with_id(name, 0);
    if (current) {
        quarn::ui_spacer(size_px(8));
        quarn::ui_set_next_font_size(16);
        quarn::ui_set_next_text_color(theme_color(ThemeColor::AccentText));
        quarn::ui_text_with_id(icon_glyph(ICON::Check), 0);
    }
    pop_parent();
    pop_parent();
    // The click is only reported. The popup that owns the list applies the choice once its boxes
    // are complete.
    return s.clicked();
}

// The dropdown's list box under its button (180 px wide; `height` 0 fits the rows), with a
// row centring its content pushed as parent.
bool popup_begin(std::uint32_t popup, Box* anchor, float height) {
    // These styles are meant for the popup's own box, so they have to be set before
    // `ui_popup_begin` creates it.
    quarn::ui_set_next_flags(Flag::DrawBackground | Flag::DrawBorder);
    quarn::ui_set_next_background_color(theme_color(ThemeColor::Surface));
    quarn::ui_set_next_border_color(theme_color(ThemeColor::Border));
    quarn::ui_set_next_border_thickness(0.5f);
    quarn::ui_set_next_border_radius(8);
    // On false the callers return without popping anything. On true two parents stay pushed, the
    // popup and the row made below, and the caller must pop both after its own column.
    if (!quarn::ui_popup_begin(popup, anchor)) return false;
    quarn::ui_set_next_pref_width(size_px(180));
    quarn::ui_set_next_pref_height(height > 0 ? size_px(height) : size_children());
    quarn::ui_set_next_align_x(quarn::Align::Center);
    quarn::ui_row();
    return true;
}

// Lists the themes in a scrolling column of fixed height with its scrollbar beside it, and applies
// a click after the whole list is built.
void theme_popup(Box* anchor) {
    if (!popup_begin(THEME_SELECTOR_POPUP, anchor, 280)) return;
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_pct(1.0f));
    quarn::ui_set_next_padding({8, 8, 8, 8});
    Box* column = quarn::ui_scroll_column();
    // Theme values start at 0, so -1 stands for no click in this frame.
    std::int64_t picked = -1;
    for (std::int64_t t = 0; t < THEME_COUNT; ++t) {
        if (t > 0) quarn::ui_spacer(size_px(6));
        const std::string_view name = enum_name(static_cast<Theme>(t));
        // The same untranslated enum name serves as the row's text and, behind a prefix, as its
        // id, so a change of language leaves the ids alone.
        if (list_row("theme_" + std::string(name), name,
                     static_cast<Theme>(t) == state.config.theme)) {
            picked = t;
        }
    }
    pop_parent();
    // The column is already popped, so the scrollbar becomes its neighbour in the popup's row and
    // does not scroll with the themes.
    SCROLLBAR_V(column, THEME_SCROLLBAR);
    quarn::ui_spacer(size_px(2));
    // Closes the row and then the popup, the two parents that `popup_begin` left pushed.
    pop_parent();
    pop_parent();
    if (picked < 0) return;
    // Applied after the loop and the pops, so that all rows of this frame are coloured by the same
    // theme. The config is updated before it is saved.
    state.config.theme = static_cast<Theme>(picked);
    theme_set_active(state.config.theme);
    save_config();
    quarn::ui_popup_close();
}

// Works like `theme_popup`, but with height 0 the box fits its two rows and needs no scrollbar.
void language_popup(Box* anchor) {
    if (!popup_begin(LANGUAGE_SELECTOR_POPUP, anchor, 0)) return;
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_padding({8, 8, 8, 8});
    quarn::ui_column();
    int picked = -1;
    for (const Language l : {Language::English, Language::German}) {
        if (l == Language::German) quarn::ui_spacer(size_px(6));
        const std::string_view name = language_name(l);
        // The id uses the English name while the row shows the language's own one: German has the
        // id "language_German" and the text "Deutsch".
        if (list_row("language_" + std::string(l == Language::German ? "German" : "English"), name,
                     state.config.language == l)) {
            picked = static_cast<int>(l);
        }
    }
    // Three pops: the column, then the row and the popup from `popup_begin`.
    pop_parent();
    pop_parent();
    pop_parent();
    if (picked < 0) return;
    state.config.language = static_cast<Language>(picked);
    // Texts already looked up in this frame keep the old language; lookups from here on use the
    // new one.
    i18n_use_language(state.config.language);
    save_config();
    quarn::ui_popup_close();
}

// A label at the left edge and, after a flexible gap, the control (built by the caller; the
// row is popped by the caller).
void settings_row(std::string_view label) {
    quarn::ui_set_next_pref_width(size_pct(1.0f));
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_align_y(quarn::Align::Center);
    quarn::ui_row();
    // The label arrives untranslated: callers only mark it with `i18n_noop`, and the lookup
    // happens here each time the row is drawn.
    quarn::ui_text_with_id(i18n_get(label), 0);
    quarn::ui_spacer({quarn::SizeKind::PercentOfParent, 1.0f, 0.0f});
}

// Applies the typed text to the config and rewrites the field to match. Saving is left to the
// caller.
void commit_timeout() {
    state.config.timeout_ms = settings_commit_number(shell_state.settings_timeout_text,
                                                     state.config.timeout_ms, 0, TIMEOUT_MAX_MS);
}

// As `commit_timeout`, and also hands the width to the text engine, which otherwise would not
// learn of the change from the config.
void commit_tab_width() {
    state.config.tab_width = settings_commit_number(
        shell_state.settings_tab_width_text, state.config.tab_width, TAB_WIDTH_MIN, TAB_WIDTH_MAX);
    quarn::ui_text_set_tab_width(static_cast<int>(state.config.tab_width));
}

}  // namespace

// Compares this frame's active dialog with the flag kept from the last call, so it has to run in
// frames without the dialog too; the commit happens once, on the change from shown to not shown.
void settings_dialog_follow_close() {
    const bool shown = ui_active_dialog() == SETTINGS_DIALOG;
    if (shell_state.settings_shown && !shown) {
        // Closed by Escape, the backdrop or from outside: what was typed applies as if the
        // field had been left.
        const std::int64_t timeout = state.config.timeout_ms;
        // The old values are kept because the commits overwrite them; the file is written only if
        // one of the two really changed.
        const std::int64_t tab_width = state.config.tab_width;
        commit_timeout();
        commit_tab_width();
        if (state.config.timeout_ms != timeout || state.config.tab_width != tab_width) {
            save_config();
        }
    }
    shell_state.settings_shown = shown;
}

// Returns the number in `text` limited to `lo`..`hi`, or `current` when the text is no whole
// number, and writes the result back into the field. With current 30000 and the range 0 to
// 3600000, "" gives 30000, "007" gives 7 and "4000000" gives 3600000. `lo` must not exceed `hi`.
std::int64_t settings_commit_number(std::string& text, std::int64_t current, std::int64_t lo,
                                    std::int64_t hi) {
    std::int64_t v = current;
    std::int64_t parsed = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    // The parse must use up the whole text: "12a" stops at the letter and is refused, as is a
    // number too large for 64 bits.
    if (!text.empty() && ec == std::errc() && ptr == end) v = parsed;
    // The clamp also covers `current`, so a stored value outside the range is brought into it even
    // when nothing valid was typed.
    v = std::clamp(v, lo, hi);
    text = std::to_string(v);
    return v;
}

// Builds the card row by row from the config and the two text buffers in the shell state. Both
// buffers must have been filled beforehand, since the fields show them and not the config's
// numbers.
void draw_settings_dialog() {
    quarn::ui_set_next_font_size(20);
    quarn::ui_text_with_id(i18n_get("Settings"), 0);
    quarn::ui_spacer(size_px(16));

    quarn::ui_set_next_pref_width({quarn::SizeKind::PercentOfParent, 1.0f, 0.0f});
    quarn::ui_set_next_pref_height(size_children());
    quarn::ui_set_next_border_radius(8);
    quarn::ui_set_next_border_color(theme_color(ThemeColor::Border));
    quarn::ui_set_next_border_thickness(0.5f);
    quarn::ui_set_next_background_color(theme_color(ThemeColor::Panel));
    quarn::ui_set_next_flags(Flag::DrawBackground | Flag::DrawBorder);
    quarn::ui_set_next_padding({16, 16, 16, 16});
    quarn::ui_column();

    Config& config = state.config;
    ShellState& sh = shell_state;

    settings_row(i18n_noop("Theme"));
    // The button is kept as the anchor for its list, which is built at the end of this function.
    Box* theme_button = dropdown(THEME_SELECTOR_POPUP, enum_name(config.theme));
    pop_parent();
    quarn::ui_spacer(size_px(24));

    settings_row(i18n_noop("Language"));
    Box* language_button = dropdown(LANGUAGE_SELECTOR_POPUP, language_name(config.language));
    pop_parent();
    quarn::ui_spacer(size_px(24));

    // Shared by both number fields; only `max_len` is changed between them.
    quarn::TextInputOptions number;
    number.filter = digits_only;

    settings_row(i18n_noop("Request Timeout (ms)"));
    number.max_len = 7;
    quarn::ui_set_next_pref_width(size_px(100));
    const quarn::TextInputResult timeout =
        draw_text_input(REQUEST_TIMEOUT_INPUT, &sh.settings_timeout_text, number);
    pop_parent();
    // While typing goes on the config keeps its old value, so a half-typed number such as the 3 of
    // 30000 is never applied from here.
    if (timeout.submitted || timeout.focus_lost) {
        commit_timeout();
        save_config();
    }
    quarn::ui_spacer(size_px(24));

    // Each entry points straight at its config field, so the checkbox works on the setting itself
    // and only the save remains to be done.
    struct Check {
        std::string_view label;
        std::string_view id;
        bool* value;
    };
    const Check checks[] = {
        {i18n_noop("Follow Redirects"), "###follow_redirects", &config.follow_redirects},
        {i18n_noop("Disable SSL Verification"), "###disable_ssl_verification",
         &config.disable_ssl_verification},
        {i18n_noop("Insert Spaces on Tab"), "###insert_spaces", &config.insert_spaces},
    };
    for (const Check& c : checks) {
        settings_row(c.label);
        if (draw_checkbox(c.value, c.id)) save_config();
        pop_parent();
        quarn::ui_spacer(size_px(24));
    }

    settings_row(i18n_noop("Tab Width (spaces)"));
    number.max_len = 2;
    quarn::ui_set_next_pref_width(size_px(100));
    const quarn::TextInputResult tab_width =
        draw_text_input(TAB_WIDTH_INPUT, &sh.settings_tab_width_text, number);
    pop_parent();
    if (tab_width.submitted || tab_width.focus_lost) {
        commit_tab_width();
        save_config();
    }

    pop_parent();  // the card

    // The lists come after the card is popped, so they are not laid out among its rows.
    if (ui_state.open_popup_id == THEME_SELECTOR_POPUP) theme_popup(theme_button);
    if (ui_state.open_popup_id == LANGUAGE_SELECTOR_POPUP) language_popup(language_button);
}

}  // namespace tf
