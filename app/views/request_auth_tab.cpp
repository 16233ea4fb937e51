/*
 * Draws the authorization editor that requests and collections share, editing the caller's
 * Authorization in place. Each frame first brings the shared text buffers in line with the record,
 * then draws the type row and its popup, then the controls of the chosen type. Typed text goes
 * from the input to its buffer and on to the record's field within one frame. The buffers are one
 * set in `request_editor`, not one per record, so the sync has to come before the first field is
 * drawn. Changes travel up as a bool, which the request tab turns into an edited mark.
 */
#include "app/views/request_auth_tab.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "app/actions/session_schedule.h"
#include "app/model/i18n.h"
#include "app/views/env_var_marks.h"
#include "app/views/request_editor_state.h"
#include "app/views/request_tab.h"
#include "app/widgets/menus.h"
#include "app/widgets/text_input.h"
#include "app/widgets/theme.h"
#include "app/widgets/toggles.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

// Indexed by the numeric value of AuthType, both in type_label and in the popup, which casts its
// loop index back to the enum; the order here must follow the enum. The entries are untranslated
// keys: type_label runs them through i18n_get at draw time.
constexpr std::array<std::string_view, 5> AUTH_TYPE_LABELS = {
    i18n_noop("Inherit from parent"), i18n_noop("No Auth"), i18n_noop("Basic"),
    i18n_noop("Prefixed Token"), i18n_noop("API Key")};
// Shared by the type row, the field rows and the "Add to" row, so their edges line up.
constexpr float ROW_WIDTH = 640;

// The enum value is the index and is not checked, so a new AuthBuffer value needs its slot in
// `auth_buffers`.
std::string& buffer(AuthBuffer b) {
    return request_editor.auth_buffers[static_cast<std::size_t>(b)];
}

// The six (buffer, field) pairs.
struct Pair {
    AuthBuffer buffer;
    std::string Authorization::*field;
};
// The bulk copies in set and auth_buffers_sync run over this table, while the draw code names
// buffer and member again in each field() call. Both must agree: a field() call with another
// pairing would write one member and have its buffer reloaded from a different one on the next
// frame.
constexpr std::array<Pair, AUTH_BUFFER_COUNT> PAIRS = {{
    {AuthBuffer::Username, &Authorization::basic_username},
    {AuthBuffer::Password, &Authorization::basic_password},
    {AuthBuffer::Prefix, &Authorization::bearer_prefix},
    {AuthBuffer::Token, &Authorization::bearer_token},
    {AuthBuffer::Key, &Authorization::api_key_key},
    {AuthBuffer::Value, &Authorization::api_key_value},
}};

// A value outside the label table falls back to the first label, "Inherit from parent".
std::string_view type_label(AuthType t) {
    const auto i = static_cast<std::size_t>(t);
    return i18n_get(i < AUTH_TYPE_LABELS.size() ? AUTH_TYPE_LABELS[i] : AUTH_TYPE_LABELS[0]);
}

// Width at size 14 in the font and weight now on top of the UI stacks, so the result depends on
// where it is called. Without a text engine it assumes 8 pixels per byte: "Type" gives 32.
float text_width_14(std::string_view text) {
    UiTextEngine* te = ui_text_engine();
    if (!te) return 8 * static_cast<float>(text.size());
    return te->measure(text, 14, ui_state.stacks.font_weight.value(), 1,
                       ui_font_slot_of(ui_state.stacks.font.value()))[0];
}

// Measured on the translated word, so the indent of the fields follows the language. With the 8
// pixel estimate the English word takes 32, the gap 8, and 600 of the 640 remain for the input.
float type_word_width() {
    return text_width_14(i18n_get("Type"));
}

// A field of `auth` with its buffer; the record follows each edit.
bool field(Authorization& auth, const std::string& owner, std::string_view id_format, AuthBuffer b,
           std::string Authorization::*f, std::string_view placeholder, bool masked) {
    // The owner's id is part of the key, so the same field of two records counts as two widgets.
    // `id_format` is a runtime string and needs a `{}` for the owner; its format is not checked at
    // compile time.
    const std::uint32_t key = fnv1a32(fmt::format(fmt::runtime(id_format), owner));
    if (!draw_auth_field(key, &buffer(b), placeholder, masked)) return false;
    // Has to happen in the same frame: otherwise the next auth_buffers_sync would find buffer and
    // record different and put the old text back over the edit.
    auth.*f = buffer(b);
    return true;
}

void note(std::string_view text) {
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_text_sized(text, 14);
}

// A sentence under the type row: it wraps in a narrow editor rather than being cut.
void sentence(std::string_view text, std::int32_t size = 14) {
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_set_next_font_size(size);
    ui_text_wrapped(text);
}

// Called on every frame, open or not; a closed popup returns before anything is pushed. A pick is
// written straight to `auth.type`, and true means the type really differs from before.
bool draw_type_popup(Authorization& auth, Box* anchor) {
    context_menu_style();
    if (!ui_popup_begin(AUTH_TYPE_POPUP_ID, anchor)) return false;
    bool changed = false;
    // As wide as the type button, which is narrower than its row in a narrow window.
    float width = ROW_WIDTH - type_word_width() - 8;
    // The width computed above is the fallback for when the anchor is null or ui_target_rect finds
    // no rectangle for it.
    if (Rect r; anchor && ui_target_rect(anchor->key, &r, false)) width = r.x1 - r.x0;
    ui_set_next_pref_width(size_px(width));
    ui_set_next_pref_height(size_children());
    ui_set_next_padding({8, 8, 8, 8});
    ui_column();
    for (std::size_t t = 0; t < AUTH_TYPE_LABELS.size(); ++t) {
        if (t > 0) ui_spacer(size_px(2));
        const auto type = static_cast<AuthType>(t);
        const bool current = auth.type == type;
        const PopupChoice choice{
            type_label(type), theme_color(current ? ThemeColor::Text : ThemeColor::TextSecondary),
            0, true};
        if (draw_popup_choice_row(fnv1a32(fmt::format("auth_type_{}", t)), choice, current)) {
            // Picking the type already set closes the popup without reporting a change, so the
            // record is not marked edited for nothing.
            if (!current) {
                auth.type = type;
                changed = true;
            }
            ui_popup_close();
        }
    }
    // One pop for the column, one for the popup itself.
    pop_parent();
    pop_parent();
    return changed;
}

}  // namespace

// Copies unconditionally, unlike auth_buffers_sync.
void set(const Authorization& auth) {
    for (const Pair& p : PAIRS) buffer(p.buffer) = auth.*p.field;
}

void auth_buffers_sync(const Authorization& auth) {
    for (const Pair& p : PAIRS) {
        // Comparing first leaves equal buffers untouched, so a frame in which nothing changed
        // elsewhere costs six comparisons and no writes.
        if (buffer(p.buffer) != auth.*p.field) buffer(p.buffer) = auth.*p.field;
    }
}

// The leading spacer repeats the width of the "Type" word and its gap, which puts the input under
// the type button.
bool draw_auth_field(std::uint32_t key, std::string* text, std::string_view placeholder,
                     bool masked) {
    ui_set_next_pref_width(size_px(ROW_WIDTH));
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    // The row derives its id from the input's key with a suffix, so row and input do not share
    // one.
    ui_keep_whole_with_focus(ui_row(ui_id_from(key, "###auth_row")));
    ui_spacer(size_px(type_word_width() + 8));
    TextInputOptions options;
    options.placeholder = placeholder;
    options.masked = masked;
    ui_set_next_pref_width(size_pct(1.0f));
    ui_push_text_color(theme_color(ThemeColor::Text));
    const TextInputResult r = draw_text_input(key, text, options);
    ui_pop_text_color();
    if (!masked)
        draw_env_var_highlights(r.text_box,
                                std::string_view(*text).substr(r.shown_start, r.shown_bytes),
                                fmt::format("auth_{}", key), r.shown_start);
    pop_parent();
    return r.changed;
}

// The walk ends at the first collection whose type is not InheritFromParent, and NoAuth ends it
// too. With a collection set to inherit, its parent set to NoAuth and a grandparent set to Basic,
// the result is that nothing is inherited. A null `first` skips the loop and gives the same
// sentence.
std::string inherited_auth_note(const Collection* first) {
    AuthType inherited = AuthType::InheritFromParent;
    for (const Collection* c = first; c; c = c->parent) {
        if (c->auth.type != AuthType::InheritFromParent) {
            inherited = c->auth.type;
            break;
        }
    }
    if (inherited == AuthType::Basic || inherited == AuthType::Token ||
        inherited == AuthType::ApiKey) {
        return log_sprintf(i18n_get("Inherits %s authorization from a parent collection."),
                           type_label(inherited));
    }
    return std::string(i18n_get("No authorization is inherited from a parent collection."));
}

std::string inherited_auth_note(const Request& request) {
    return inherited_auth_note(request.collection);
}

bool draw_authorization_editor(Authorization& auth, Ulid owner, const Collection* inherits_from) {
    // The buffers may still hold the texts of the record shown before this one.
    auth_buffers_sync(auth);
    const std::string id = u128_to_decimal(owner.value);
    bool changed = false;
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_children());
    ui_column();
    note(i18n_get("Authorization"));
    // A scroll that follows the focus shows the title whole or not at all, and a row whole
    // with the focus in it.
    ui_keep_whole(ui_top_parent()->last);
    ui_spacer(size_px(8));
    // The type row.
    ui_set_next_pref_width(size_px(ROW_WIDTH));
    ui_set_next_pref_height(size_children());
    ui_set_next_align_y(Align::Center);
    ui_keep_whole_with_focus(ui_row(fnv1a32("auth_type_row_" + id)));
    note(i18n_get("Type"));
    ui_spacer(size_px(8));
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_children());
    ui_set_next_background_color(theme_color(ThemeColor::Background));
    ui_set_next_border_color(theme_color(ThemeColor::Border));
    ui_set_next_border_thickness(0.5f);
    ui_set_next_border_radius(8);
    ui_set_next_padding({12, 6, 12, 6});
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    // This id, like the popup's, is the same for every record, while the fields below carry the
    // owner in theirs.
    Box* button = ui_create_box_with_id(
        Flag::DrawBackground | Flag::DrawBorder | Flag::MouseClickable | Flag::KeyboardClickable,
        fnv1a32("auth_type_button"));
    ui_box_set_hover_cursor(button, CursorKind::HAND);
    const Signal sig = ui_signal_from_box(button);
    // Set on the box itself, because the signal is known only once the box exists; a ui_set_next
    // call here would affect the following box.
    if (sig.hovering()) button->background_color = theme_color(ThemeColor::SurfaceHover);
    push_parent(button);
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_text_sized(type_label(auth.type), 14);
    // Takes the free width, which pushes the chevron to the right edge.
    ui_spacer(size_pct(1.0f));
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_text_sized(icon_glyph(ICON::Chevron), 16);
    pop_parent();
    pop_parent();
    if (sig.clicked()) ui_popup_open(AUTH_TYPE_POPUP_ID);
    // Runs before the switch, so a newly picked type shows its fields in this same frame; the
    // button's label was already drawn and follows on the next. `|=` does not short-circuit, so
    // the draw calls always run.
    changed |= draw_type_popup(auth, button);
    ui_spacer(size_px(8));

    switch (auth.type) {
        case AuthType::InheritFromParent:
            sentence(inherited_auth_note(inherits_from));
            break;
        case AuthType::NoAuth:
            sentence(i18n_get("This request will not send any authorization."));
            break;
        case AuthType::Basic:
            changed |= field(auth, id, "auth_basic_username_{}", AuthBuffer::Username,
                             &Authorization::basic_username, i18n_get("Username"), false);
            ui_spacer(size_px(8));
            changed |= field(auth, id, "auth_basic_password_{}", AuthBuffer::Password,
                             &Authorization::basic_password, i18n_get("Password"), true);
            break;
        case AuthType::Token: {
            // "Bearer" is merely the placeholder: a prefix left blank stays an empty string in the
            // record.
            changed |= field(auth, id, "auth_bearer_prefix_{}", AuthBuffer::Prefix,
                             &Authorization::bearer_prefix, "Bearer", false);
            ui_spacer(size_px(8));
            ui_set_next_pref_width(size_pct(1.0f));
            ui_set_next_pref_height(size_children());
            ui_set_next_align_y(Align::Center);
            ui_row(fnv1a32("auth_bearer_note_" + id));
            ui_spacer(size_px(type_word_width() + 8));
            sentence(i18n_get("\"Bearer\" prefix will be used when no prefix is specified."), 12);
            pop_parent();
            ui_spacer(size_px(8));
            changed |= field(auth, id, "auth_bearer_token_{}", AuthBuffer::Token,
                             &Authorization::bearer_token, i18n_get("Token"), true);
            break;
        }
        case AuthType::ApiKey: {
            changed |= field(auth, id, "auth_api_key_key_{}", AuthBuffer::Key,
                             &Authorization::api_key_key, i18n_get("Key"), false);
            ui_spacer(size_px(8));
            changed |= field(auth, id, "auth_api_key_value_{}", AuthBuffer::Value,
                             &Authorization::api_key_value, i18n_get("Value"), false);
            ui_spacer(size_px(8));
            const float indent = type_word_width() + 8;
            ui_set_next_pref_width(size_px(ROW_WIDTH));
            ui_set_next_pref_height(size_children());
            ui_set_next_align_y(Align::Center);
            ui_keep_whole_with_focus(ui_row(fnv1a32("auth_api_key_add_to_" + id)));
            ui_spacer(size_px(indent));
            ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
            // As wide as the indent when the word fits in it, so the radios line up with
            // the fields above; wider when the language needs it.
            const std::string_view add_to = i18n_get("Add to");
            // By the 8 pixel estimate the indent is 40 and "Add to" is 48, so 48 wins and the
            // radios start 8 further right than the inputs.
            ui_set_next_pref_width(size_px(std::max(indent, text_width_14(add_to))));
            ui_text_sized(add_to, 14);
            ui_spacer(size_px(8));
            // Read once before both buttons, so a click on the first does not alter what the
            // second compares with in this frame. One branch needs `header` false and the other
            // true, so at most one of them runs.
            const bool header = auth.api_key_add_to == ApiKeyAddTo::Header;
            if (draw_radio_button(fmt::format("{}###auth_api_key_header", i18n_get("Header")),
                                  header) &&
                !header) {
                auth.api_key_add_to = ApiKeyAddTo::Header;
                changed = true;
            }
            ui_spacer(size_px(16));
            if (draw_radio_button(fmt::format("{}###auth_api_key_query", i18n_get("Query Param")),
                                  !header) &&
                header) {
                auth.api_key_add_to = ApiKeyAddTo::QueryParam;
                changed = true;
            }
            pop_parent();
            break;
        }
    }
    pop_parent();
    return changed;
}

void draw_request_authorization_tab(Request& request) {
    // The editor's result does not tell a typed character from a new type. The type is remembered
    // so that controls are revealed just when the set of fields changes, not on each keystroke.
    const AuthType before = request.auth.type;
    if (draw_authorization_editor(request.auth, request.id, request.collection))
        request_mark_edited(request);
    if (request.auth.type != before) request_reveal_controls(request);  // its fields show
}

}  // namespace tf
