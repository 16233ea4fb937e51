#include "app/views/curl_dialog.h"

#include <string>

#include "app/actions/app_state.h"
#include "app/actions/request_send.h"
#include "app/model/i18n.h"
#include "app/views/env_var_marks.h"
#include "app/views/request_editor_state.h"
#include "app/views/views_state.h"
#include "app/widgets/buttons.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/platform/os.h"
#include "engine/widgets/ui_text_area.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

void open_curl_command_dialog(const Request& request) {
    views_state.curl_command_text = curl_command_for(request);
    ui_dialog_open(CURL_COMMAND_DIALOG);
}

void draw_curl_command_dialog() {
    RequestEditorState& ed = request_editor;
    ui_set_next_font_weight(600);
    ui_set_next_text_color(theme_color(ThemeColor::Text));
    ui_text_sized(i18n_get("cURL Command"), 16);
    ui_spacer(size_px(16));
    // The area shows a copy of the command made when the dialog opened (or the request
    // changed); whatever is typed into it is put back at the next frame, and an untouched copy
    // costs nothing, so the open dialog lets the program idle.
    static std::string shown;
    if (shown != views_state.curl_command_text) {
        shown = views_state.curl_command_text;
        ++ed.curl_text_version;
    }
    TextAreaOptions options;
    options.buffer_version = ed.curl_text_version;
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_px(240));
    ui_set_next_padding({12, 12, 12, 12});
    ui_set_next_border_radius(8);
    ui_set_next_border_thickness(0.5f);
    ui_set_next_border_color(theme_color(ThemeColor::Border));
    ui_set_next_background_color(theme_color(ThemeColor::Background));
    ui_set_next_text_color(theme_color(ThemeColor::Text));
    ui_set_next_font(editor_mono_font());
    ui_set_next_font_size(14);
    const TextAreaResult r = ui_text_area(fnv1a32("curl_command_text"), &shown, options);
    for (Box* sel : r.selection_boxes) sel->background_color = theme_color(ThemeColor::Selection);
    if (r.caret) r.caret->background_color = theme_color(ThemeColor::Text);
    ui_spacer(size_px(16));
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_children());
    ui_row();
    ui_spacer(size_pct(1.0f));
    const std::int64_t now = engine_clock_ns();
    if (ed.curl_copied_until != 0 && now >= ed.curl_copied_until) ed.curl_copied_until = 0;
    const bool copied = ed.curl_copied_until != 0;
    if (copied) request_wake_at(ed.curl_copied_until);
    const std::string label =
        std::string(copied ? i18n_get("Copied!") : i18n_get("Copy")) + "###curl_copy";
    if (draw_button_with_box(label, ButtonVariant::Primary, ButtonSize::Medium).clicked) {
        // A copy that failed has said so in a toast: no "Copied!" then.
        if (backend_clipboard_copy(nullptr, views_state.curl_command_text)) {
            ed.curl_copied_until = now + CURL_COPIED_NS;
            request_wake_at(ed.curl_copied_until);
        }
    }
    pop_parent();
}

}  // namespace tf
