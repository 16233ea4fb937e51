#include "app/views/curl_dialog.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/curl_command_build.h"
#include "app/actions/request_send.h"
#include "app/actions/tabs.h"
#include "app/model/i18n.h"
#include "app/views/env_var_marks.h"
#include "app/views/request_editor_state.h"
#include "app/views/views_state.h"
#include "app/widgets/buttons.h"
#include "app/widgets/theme.h"
#include "base/background_release.h"
#include "base/line_index.h"
#include "base/text.h"
#include "engine/platform/os.h"
#include "engine/widgets/ui_text_area.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

void set_curl_command_text(std::string text) {
    views_state.curl_command_text = std::move(text);
    ++views_state.curl_command_version;
    views_state.curl_command_building = false;
}

void open_curl_command_dialog(const Request& request) {
    // A tab still opening has no command yet: its request is a stand-in.
    if (request.content_loading) {
        request_editor_error(std::string(i18n_get(TAB_STILL_OPENING)));
        return;
    }
    std::optional<std::string> text = curl_command_start(request);
    views_state.curl_command_opening = curl_command_opening();
    if (text) {
        set_curl_command_text(std::move(*text));
    } else {
        // The command of the opening before is not this request's: none is shown until this
        // one's is built.
        set_curl_command_text({});
        views_state.curl_command_building = true;
    }
    ui_dialog_open(CURL_COMMAND_DIALOG);
}

namespace {

// What the area shows: a copy of the last command (typing into the area changes only this).
struct CurlShown {
    std::string text;
    std::uint64_t version = 0;
    std::string waiting;  // stays empty: the area of a command being built
    // For a command built off the frame: the line index of `text` as built, and the one
    // handed to the area with the next version of `text` (a copy of it once a letter typed
    // was put back: the text is the command again).
    LineIndex built_index;
    LineIndex index;
};

// Hands `held` to the releasing thread (a large command's index).
void release_index(LineIndex& held) {
    const std::uint64_t bytes = held.starts.capacity() * sizeof(std::uint32_t);
    release_in_background_value(std::exchange(held, {}), bytes);
}

CurlShown& curl_shown() {
    static CurlShown s;
    return s;
}

}  // namespace

void draw_curl_command_dialog() {
    RequestEditorState& ed = request_editor;
    CurlShown& shown = curl_shown();
    ui_set_next_font_weight(600);
    ui_set_next_text_color(theme_color(ThemeColor::Text));
    ui_text_sized(i18n_get("cURL Command"), 16);
    ui_spacer(size_px(16));
    // A command built off the frame comes with its own copy for the area: no frame copies it.
    if (views_state.curl_command_building) {
        std::optional<BuiltCurlCommand> built = curl_command_take(views_state.curl_command_opening);
        if (!built && !curl_command_pending()) {
            // The build is gone for good (its tab was closed, the tabs reset): no command will
            // come for the request the dialog was opened for, and it shows no other's.
            ui_dialog_close();
        } else if (built) {
            set_curl_command_text(std::move(built->text));
            shown.text = std::move(built->copy);
            shown.version = views_state.curl_command_version;
            ++ed.curl_text_version;
            release_index(shown.built_index);
            shown.built_index = std::move(built->copy_index);
            release_index(shown.index);
            shown.index = shown.built_index;
            shown.index.version = ed.curl_text_version;
        }
    }
    const bool building = views_state.curl_command_building;
    // The area shows a copy of the command made when the dialog opened; whatever is typed
    // into it is put back at once, and an untouched copy costs nothing (no frame compares
    // it), so the open dialog lets the program idle.
    if (!building && shown.version != views_state.curl_command_version) {
        shown.text = views_state.curl_command_text;
        shown.version = views_state.curl_command_version;
        ++ed.curl_text_version;
        release_index(shown.built_index);
        release_index(shown.index);
    }
    TextAreaOptions options;
    options.buffer_version = ed.curl_text_version;
    if (!building && !shown.index.starts.empty()) options.line_index = &shown.index;
    if (building) {
        options.read_only = true;
        options.placeholder = i18n_get("Building the command…");
    }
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
    const TextAreaResult r = ui_text_area(fnv1a32("curl_command_text"),
                                          building ? &shown.waiting : &shown.text, options);
    if (r.changed && !building) {
        // The typed change undone from the command: only the bytes it touched are copied.
        const auto start = static_cast<std::size_t>(r.edit_start);
        shown.text.replace(
            start, static_cast<std::size_t>(r.edit_new_end - r.edit_start),
            std::string_view(views_state.curl_command_text)
                .substr(start, static_cast<std::size_t>(r.edit_old_end - r.edit_start)));
        ++ed.curl_text_version;
        // The text is the command again: its index as built fits it.
        if (!shown.built_index.starts.empty()) {
            shown.index = shown.built_index;
            shown.index.version = ed.curl_text_version;
        }
    }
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
    if (draw_button_with_box(label, ButtonVariant::Primary, ButtonSize::Medium, !building)
            .clicked) {
        // A copy that failed has said so in a toast: no "Copied!" then.
        if (backend_clipboard_copy(nullptr, views_state.curl_command_text)) {
            ed.curl_copied_until = now + CURL_COPIED_NS;
            request_wake_at(ed.curl_copied_until);
        }
    }
    pop_parent();
}

}  // namespace tf
