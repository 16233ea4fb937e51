// The cookie manager and the cookie editor.
//
//   manager ...... draw_cookie_manager_dialog, rows, tags, expiry colours
//   editor ....... open_cookie_editor, draw_cookie_editor_dialog, fields, toggles
#include "app/views/ui_cookie_manager.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>

#include "app/actions/app_state.h"
#include "app/actions/cookie_edits.h"
#include "app/actions/cookie_jars.h"
#include "app/http/cookies.h"
#include "app/model/i18n.h"
#include "app/views/views_state.h"
#include "app/widgets/buttons.h"
#include "app/widgets/scrollbar.h"
#include "app/widgets/text_input.h"
#include "app/widgets/theme.h"
#include "app/widgets/toast.h"
#include "app/widgets/toggles.h"
#include "base/civil_time.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widget_text.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

// Draws the two dialogs and turns their clicks into calls on the workspace's cookie jar. Edit and
// Add Cookie fill the one shared editor state and open the second dialog, while a Delete click is
// returned from its row and carried out after the manager is drawn. Both dialogs find the
// workspace through the index in views_state, so open_cookie_manager has to set it before a save
// can reach the right jar. The flag below carries a focus request from open_cookie_editor to the
// frame that can honour it.
bool g_focus_domain = false;

// A cookie still in force is told in muted text, an expired one in the error colour.
ThemeRgba expiry_color(bool alive) {
    return theme_color(alive ? ThemeColor::TextMuted : ThemeColor::Error);
}

// The stored index is checked here each time the manager is drawn, as the list of workspaces may
// have become shorter since the dialog opened. Null makes the manager show its "unavailable" text.
CookieJar* manager_jar() {
    const std::int64_t i = views_state.cookie_manager_workspace_index;
    if (i < 0 || i >= static_cast<std::int64_t>(state.records.workspaces.size())) return nullptr;
    return cookie_jar_for_workspace(state.records.workspaces[static_cast<std::size_t>(i)]);
}

// Leaves the row open as the current parent: each call needs its own pop_parent.
void line_row() {
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    ui_row();
}

void cookie_tag(std::string_view label, int i, std::string_view kind) {
    ui_spacer(size_px(4));
    ui_set_next_pref_width(size_children());
    ui_set_next_pref_height(size_children());
    ui_set_next_border_radius(4);
    ui_set_next_background_color(theme_color(ThemeColor::Background));
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_padding({4, 0, 4, 0});
    // The id is made from the kind and the row, not the translated label: row 0 can hold both
    // cookie_tag_secure_0 and cookie_tag_httponly_0.
    push_parent(ui_create_box_with_id(Flag::DrawBackground,
                                      fnv1a32(log_sprintf("cookie_tag_%s_%d", kind, i))));
    ui_set_next_font_size(12);
    ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
    ui_text(label);
    pop_parent();
}

// One cookie; true when its Delete button was clicked.
bool draw_cookie_row(const Cookie& cookie, int i) {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // An expiry of 0 marks a session cookie, which never counts as expired here. Otherwise the
    // expiry second itself is already too late: with expires 1000 the cookie is alive at 999 and
    // expired at 1000.
    const bool alive = cookie.expires == 0 || cookie.expires > now;
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_children());
    ui_set_next_border_radius(8);
    ui_set_next_border_color(theme_color(ThemeColor::Border));
    ui_set_next_border_thickness(0.5f);
    ui_set_next_background_color(theme_color(ThemeColor::Panel));
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_align_y(Align::Center);
    ui_set_next_padding({8, 4, 8, 4});
    Box* row = ui_create_box_with_id(Flag::DrawBackground | Flag::DrawBorder,
                                     fnv1a32(log_sprintf("cookie_row_%d", i)));
    // A scroll that follows the focus shows the cookie of the focused button whole.
    ui_keep_whole_with_focus(row);
    push_parent(row);
    ui_set_next_pref_width(size_pct(1, 0));
    ui_set_next_pref_height(size_children());
    ui_column();
    line_row();
    ui_set_next_font_size(14);
    ui_set_next_text_color(theme_color(ThemeColor::Text));
    ui_text(display_name(cookie.name));
    ui_spacer(size_px(4));
    // The value gets a row nested in the name's line. Only the value is shrinkable, so a long one
    // gives way and the name stays whole.
    line_row();
    ui_set_next_font_size(14);
    ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
    ui_text_shrinkable(display_name(cookie.value));
    pop_parent();
    pop_parent();
    line_row();
    ui_set_next_font_size(12);
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    // Joined without a separator, as the path brings its own slash: "example.com" and "/api" show
    // as "example.com/api".
    ui_text(display_name(cookie.domain + cookie.path));
    if (cookie.secure) cookie_tag(i18n_get("Secure"), i, "secure");
    if (cookie.http_only) cookie_tag(i18n_get("HttpOnly"), i, "httponly");
    ui_spacer(size_px(8));
    std::string expiry;
    if (cookie.expires == 0) {
        expiry = i18n_get("Session");
    } else if (alive) {
        // The day is reckoned in UTC, so it can differ from the local date by one: 86400 gives 2
        // January 1970 in every time zone.
        expiry = std::string(i18n_get("Expires")) + " " +
                 civil_date_text(utc_date_from_unix_seconds(cookie.expires));
    } else {
        expiry = i18n_get("Expired");
    }
    ui_set_next_font_size(12);
    ui_set_next_text_color(expiry_color(alive));
    ui_text(expiry);
    pop_parent();
    // Closes the text column, so that the buttons become children of the cookie's row, beside the
    // text.
    pop_parent();

    ui_spacer(size_px(8));
    ui_set_next_pref_width(size_children());
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    ui_row();
    // The part after ### tells the buttons of different rows apart, since their visible label is
    // the same.
    if (draw_button_with_box(log_sprintf("%s###cookie_%d_edit", i18n_get("Edit"), i),
                             ButtonVariant::LinkGrey, ButtonSize::Small)
            .clicked) {
        // The pointer leads into the manager's listing, which ends with this frame's draw; the
        // editor works on its own copy.
        open_cookie_editor(&cookie);
    }
    ui_spacer(size_px(4));
    // The click is only reported, so the jar is not changed while its rows are being drawn.
    const bool deleted =
        draw_button_with_box(log_sprintf("%s###cookie_%d_delete", i18n_get("Delete"), i),
                             ButtonVariant::LinkColored, ButtonSize::Small)
            .clicked;
    pop_parent();
    pop_parent();
    return deleted;
}

// The input edits the buffer in place, so what is typed is in the editor state at once, with no
// step to copy it back. The id must stay the same from frame to frame and match the one used to
// set the focus.
void cookie_edit_field(std::string_view label, std::uint32_t id, std::string* buffer) {
    ui_set_next_pref_width(size_pct(1));
    ui_set_next_pref_height(size_children());
    ui_column();
    ui_set_next_font_size(14);
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_text(label);
    ui_spacer(size_px(4));
    ui_set_next_pref_width(size_pct(1));
    draw_text_input(id, buffer, TextInputOptions{});
    pop_parent();
    ui_spacer(size_px(8));
}

// The label is drawn as separate text on the left, so the id starts with ### and gives the
// checkbox no label of its own.
void cookie_edit_toggle(std::string_view label, bool* value, std::string_view id) {
    line_row();
    ui_set_next_font_size(14);
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_text(label);
    ui_spacer(size_pct(1, 0));
    draw_checkbox(value, id);
    pop_parent();
    ui_spacer(size_px(4));
}

}  // namespace

// Has to follow the fonts and the vertical padding in draw_cookie_row: if either changes there
// alone, the list is cut short or leaves a blank strip. With measured lines of 20 and 17 a row is
// 4 + 20 + 17 + 4 = 45. The tags add nothing, as they have 12 px text and no vertical padding.
float cookie_row_height() {
    const float mult = ui_state.stacks.line_height_mult.value();
    const int slot = ui_font_slot_of(ui_state.stacks.font.value());
    return 4 + wt_measure("Hg", 14, 400, mult, slot)[1] + wt_measure("Hg", 12, 400, mult, slot)[1] +
           4;
}

float cookie_list_height(std::size_t n) {
    // Without this, n - 1 would wrap round to a huge unsigned number for an empty list.
    if (n == 0) return 0;
    const float rows = static_cast<float>(n) * cookie_row_height() + static_cast<float>(n - 1) * 4;
    // With rows of 45, three cookies take 3 * 45 + 2 * 4 = 143; seven would take 339 and are held
    // at 320, the rest being reached by scrolling.
    return std::min(rows, 320.0f);
}

// Fields count from 0 in drawing order: Domain, Path, Name, Value, Expires. Drawing and focusing
// both get their id here, so the two agree.
std::uint32_t cookie_edit_input_id(int field) {
    return fnv1a32(log_sprintf("cookie_edit_input_%d", field));
}

void open_cookie_manager(std::int64_t workspace_index) {
    views_state.cookie_manager_workspace_index = workspace_index;
    ui_dialog_open(COOKIE_MANAGER_DIALOG);
}

// The manager's workspace index is left alone, so a save goes to the workspace whose cookies are
// listed.
void open_cookie_editor(const Cookie* cookie) {
    cookie_editor_fill(cookie_editor(), cookie);
    ui_dialog_open(COOKIE_EDIT_DIALOG);
    // The Domain input takes the focus in the first frame without a press: the press of the
    // click that opened the editor would otherwise take it away again at once.
    g_focus_domain = true;
    request_redraw();
}

void draw_cookie_manager_dialog() {
    const std::int64_t index = views_state.cookie_manager_workspace_index;
    CookieJar* jar = manager_jar();
    line_row();
    ui_set_next_font_size(20);
    ui_text(i18n_get("Cookies"));
    if (jar) {
        ui_spacer(size_px(8));
        ui_set_next_font_size(14);
        ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
        // A jar was found, so the index has passed the range check in manager_jar.
        ui_text(display_name(state.records.workspaces[static_cast<std::size_t>(index)].name));
    }
    pop_parent();
    ui_spacer(size_px(16));
    if (!jar) {
        ui_set_next_font_size(14);
        ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
        ui_text(i18n_get("This workspace's cookies are unavailable."));
        return;
    }
    // Kept in a local for the whole draw, because the reference below and the pointer passed to
    // the editor both lead into it.
    const CookieListing listing = cookie_jar_cookies(jar);
    const std::vector<Cookie>& cookies = listing.cookies;
    // Holds a copy of the cookie, not its row number, so the deletion does not depend on positions
    // in the list.
    std::optional<Cookie> delete_pending;
    if (!cookies.empty()) {
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_px(cookie_list_height(cookies.size())));
        ui_row();
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_pct(1));
        Box* scroll = ui_scroll_column();
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            // A gap goes before each row but the first, which makes the n - 1 gaps that
            // cookie_list_height counts.
            if (i > 0) ui_spacer(size_px(4));
            if (draw_cookie_row(cookies[i], static_cast<int>(i))) delete_pending = cookies[i];
        }
        pop_parent();
        ui_spacer(size_px(4));
        SCROLLBAR_V(scroll, fnv1a32("cookie_list_scrollbar"));
        pop_parent();
    } else {
        ui_set_next_pref_width(size_pct(1));
        ui_set_next_pref_height(size_children());
        ui_set_next_align_x(Align::Center);
        ui_set_next_padding({0, 24, 0, 24});
        ui_column();
        ui_set_next_font_size(14);
        ui_set_next_text_color(theme_color(ThemeColor::TextMuted));
        ui_text(i18n_get("No cookies yet. They'll appear here as responses set them."));
        pop_parent();
    }
    ui_spacer(size_px(16));
    // Under a list the buttons end where its rows end, left of the scrollbar's gutter.
    if (!cookies.empty()) ui_set_next_padding({0, 0, 4 + 6, 0});
    line_row();
    if (draw_button_with_box(i18n_get("Add Cookie"), ButtonVariant::SecondaryGrey,
                             ButtonSize::Small, true, ICON::Plus)
            .clicked) {
        open_cookie_editor(nullptr);
    }
    ui_spacer(size_pct(1, 0));
    // The jar is cleared only after a click, and the toast appears only if the clearing reports
    // success.
    if (draw_button_with_box(i18n_get("Clear All"), ButtonVariant::SecondaryColored,
                             ButtonSize::Small, !cookies.empty())
            .clicked &&
        cookie_manager_clear_all(index)) {
        show_toast(ToastKind::Success, std::string(i18n_get("Cookies cleared")));
    }
    pop_parent();
    // Comes last, when the rows and buttons are complete; the next listing is the first without
    // the cookie.
    if (delete_pending) cookie_manager_delete(index, *delete_pending);
}

void draw_cookie_editor_dialog() {
    CookieEditorState& e = cookie_editor();
    // While a mouse button press is present in the input the request waits. The flag is dropped
    // before the focus is set, so this happens once per opening and later frames leave the focus
    // where the user puts it.
    if (g_focus_domain && engine.input.mouse_buttons_pressed == 0) {
        g_focus_domain = false;
        ui_focus_text_input(cookie_edit_input_id(0));
    }
    ui_set_next_font_size(20);
    ui_text(e.is_new ? i18n_get("Add Cookie") : i18n_get("Edit Cookie"));
    ui_spacer(size_px(16));
    cookie_edit_field(i18n_get("Domain"), cookie_edit_input_id(0), &e.domain);
    cookie_edit_field(i18n_get("Path"), cookie_edit_input_id(1), &e.path);
    cookie_edit_field(i18n_get("Name"), cookie_edit_input_id(2), &e.name);
    cookie_edit_field(i18n_get("Value"), cookie_edit_input_id(3), &e.value);
    cookie_edit_field(i18n_get("Expires (unix seconds, blank = session)"), cookie_edit_input_id(4),
                      &e.expires_text);
    ui_spacer(size_px(8));
    cookie_edit_toggle(i18n_get("Secure"), &e.secure, "###cookie_edit_secure");
    cookie_edit_toggle(i18n_get("HttpOnly"), &e.http_only, "###cookie_edit_http_only");
    cookie_edit_toggle(i18n_get("Include Subdomains"), &e.include_subdomains,
                       "###cookie_edit_subdomains");
    ui_spacer(size_px(24));
    // Checked after the inputs and checkboxes, which write into the same state, so that Save
    // follows the current contents.
    const bool valid = cookie_editor_can_save(e);
    line_row();
    ui_spacer(size_pct(1, 0));
    if (draw_button_with_box(i18n_get("Cancel"), ButtonVariant::SecondaryGrey, ButtonSize::Small)
            .clicked) {
        ui_dialog_close();
    }
    ui_spacer(size_px(8));
    // If the save reports failure the dialog stays open with the entries as they are.
    if (draw_button_with_box(i18n_get("Save"), ButtonVariant::Primary, ButtonSize::Small, valid)
            .clicked &&
        cookie_editor_save(e, views_state.cookie_manager_workspace_index)) {
        ui_dialog_close();
    }
    pop_parent();
}

}  // namespace tf
