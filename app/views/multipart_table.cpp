/*
 * Draws the form fields of a request as a six-column table and writes what the user changes
 * straight into the request. draw_multipart_body hands draw_table one key per field, the cell
 * callback and a MultipartData on its own stack; the callback chooses the widget by column number.
 * Widget keys are built from the table id and the field's id, not its position, so a widget stays
 * with its field when rows above it go. Cell edits mark the request edited on the spot, while a
 * row's removal is only noted during drawing and done afterwards.
 */
#include "app/views/multipart_table.h"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "app/actions/request_edit.h"
#include "app/actions/session_schedule.h"
#include "app/model/i18n.h"
#include "app/views/kv_table.h"
#include "app/widgets/menus.h"
#include "app/widgets/table.h"
#include "app/widgets/theme.h"
#include "app/widgets/tooltips.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/platform/dialogs.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

// What the cell callback receives through draw_table's untyped pointer. It lives for a single
// draw_multipart_body call; `id` is a view of the caller's table id and must not be kept longer.
struct MultipartData {
    Request* request;
    std::string_view id;
    // Row to remove once the table is drawn, or -1 for none. Erasing from inside a cell would
    // shift the fields under row numbers that draw_table still has to visit.
    std::int64_t deleted_index = -1;
};

// A text box as large as its glyph or label. It only creates the box: the caller reads the click
// with ui_signal_from_box. The ui_set_next calls style the next box created, so they have to stay
// ahead of the creation.
Box* clickable_glyph(std::string_view glyph, std::uint32_t key, std::int32_t size,
                     ThemeColor color) {
    ui_set_next_text_color(theme_color(color));
    ui_set_next_font_size(size);
    ui_set_next_pref_width(size_text());
    ui_set_next_pref_height(size_text());
    Box* box =
        ui_create_box_with_id(Flag::MouseClickable | Flag::KeyboardClickable | Flag::DrawText, key);
    ui_box_equip_display_string(box, glyph);
    return box;
}

void close_popup_keeping_focus() {
    ui_popup_close();
}

// Shows the field's type and a popup to switch it. Switching changes `is_file` alone: the typed
// value and the file paths both stay in the field, so switching back shows them again.
void draw_type_combo(MultipartData& d, FormField& f, float width, ThemeRgba background) {
    const std::string base = fmt::format("{}_{}", d.id, f.id);
    // A positive width is taken as pixels; zero or less fills the parent.
    ui_set_next_pref_width(width > 0 ? size_px(width) : size_pct(1.0f));
    ui_set_next_pref_height(size_pct(1.0f));
    ui_set_next_align_y(Align::Center);
    ui_set_next_background_color(background);
    ui_set_next_padding({4, 0, 4, 0});
    ui_row(fnv1a32(fmt::format("{}_typecell_{}", d.id, f.id)));
    ui_set_next_pref_width(size_pct(1.0f));
    ui_set_next_pref_height(size_px(32));
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_border_radius(8);
    ui_set_next_padding({8, 0, 8, 0});
    ui_set_next_background_color(TRANSPARENT_COLOR);
    Box* combo =
        ui_create_box_with_id(Flag::DrawBackground | Flag::MouseClickable | Flag::KeyboardClickable,
                              fnv1a32(fmt::format("{}_typecombo_{}", d.id, f.id)));
    ui_box_set_hover_cursor(combo, CursorKind::HAND);
    const Signal sig = ui_signal_from_box(combo);
    // The colour set beforehand was taken when the box was created, so the hover colour is put on
    // the box itself.
    if (sig.hovering()) combo->background_color = theme_color(ThemeColor::SurfaceHover);
    push_parent(combo);
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_text_sized(f.is_file ? i18n_get("File") : i18n_get("Text"), 14);
    ui_spacer(size_pct(1.0f));
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_text_sized(icon_glyph(ICON::Chevron), 16);
    pop_parent();
    const std::uint32_t popup = fnv1a32(fmt::format("{}_typepopup_{}", d.id, f.id));
    if (sig.clicked()) ui_popup_open(popup);
    context_menu_style();
    if (ui_popup_begin(popup, combo)) {
        // The same 86 as the Type column in draw_multipart_body, so the list is as wide as its
        // column.
        ui_set_next_pref_width(size_px(86));
        ui_set_next_pref_height(size_children());
        ui_column();
        for (int option = 0; option < 2; ++option) {
            if (option > 0) ui_spacer(size_px(2));
            // Option 0 is Text and option 1 is File. For a text field `is_file` is false: option 0
            // compares false with false and is current, option 1 compares false with true and is
            // not.
            const bool current = f.is_file == (option == 1);
            // The current type is told by its colour alone: the cell shows it too.
            const PopupChoice choice{
                option == 1 ? i18n_get("File") : i18n_get("Text"),
                theme_color(current ? ThemeColor::Text : ThemeColor::TextSecondary)};
            if (draw_popup_choice_row(ui_id_parts(fnv1a32(d.id), "typeopt", f.id, option), choice,
                                      current)) {
                f.is_file = option == 1;
                request_mark_edited(*d.request);
                close_popup_keeping_focus();
            }
        }
        // Two pops, for the column and for the popup around it. They belong inside the branch,
        // because nothing was pushed when the popup is closed.
        pop_parent();
        pop_parent();
    }
    pop_parent();
}

// Without files the cell is an upload prompt whose click opens the chooser; with files it shows a
// chip, and a click opens a popup to remove files or add more. It takes the row number because
// multipart_pick_files needs it.
void draw_file_cell(MultipartData& d, std::size_t row, float width, ThemeRgba background) {
    FormField& f = d.request->body.structured[row];
    const std::uint32_t popup = fnv1a32(fmt::format("{}_filepopup_{}", d.id, f.id));
    ui_set_next_pref_width(width > 0 ? size_px(width) : size_pct(1.0f));
    ui_set_next_pref_height(size_pct(1.0f));
    ui_set_next_align_y(Align::Center);
    ui_set_next_layout_axis(Axis::X);
    ui_set_next_background_color(background);
    ui_set_next_padding({12, 0, 12, 0});
    Box* cell = ui_create_box_with_id(
        Flag::DrawBackground | Flag::MouseClickable | Flag::KeyboardClickable | Flag::ClipToBounds,
        fnv1a32(fmt::format("{}_filecell_{}", d.id, f.id)));
    ui_box_set_hover_cursor(cell, CursorKind::HAND);
    const Signal sig = ui_signal_from_box(cell);
    push_parent(cell);
    // The chip is a clickable box inside the clickable cell, so its click is read from its own
    // signal and joined with the cell's below.
    bool chip_clicked = false;
    if (f.file_paths.empty()) {
        if (sig.hovering()) cell->background_color = theme_color(ThemeColor::SurfaceHover);
        ui_set_next_text_color(theme_color(ThemeColor::TextDisabled));
        ui_text_sized(i18n_get("Upload file"), 14);
    } else {
        ui_set_next_pref_width(size_children());
        ui_set_next_pref_height(size_children());
        ui_set_next_background_color(theme_color(ThemeColor::SurfaceHover));
        ui_set_next_border_radius(4);
        ui_set_next_align_y(Align::Center);
        ui_set_next_layout_axis(Axis::X);
        ui_set_next_padding({6, 2, 6, 2});
        Box* chip =
            ui_create_box_with_id(Flag::DrawBackground | Flag::MouseClickable | Flag::ClipToBounds,
                                  fnv1a32(fmt::format("{}_filechip_{}", d.id, f.id)));
        const Signal cs = ui_signal_from_box(chip);
        chip_clicked = cs.clicked();
        push_parent(chip);
        ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
        if (f.file_paths.size() == 1) {
            ui_text_sized(path_file_name(f.file_paths[0]), 14);
        } else {
            ui_text_sized(log_sprintf(i18n_get("%d files"), f.file_paths.size()), 14);
        }
        pop_parent();
        // The whole paths, so that a row never uploads a file the user cannot see.
        if (cs.hovering()) {
            std::string all;
            for (const std::string& p : f.file_paths) {
                if (!all.empty()) all += '\n';
                all += p;
            }
            draw_tooltip(all, fnv1a32(fmt::format("{}_filetip_{}", d.id, f.id)), chip);
        }
    }
    pop_parent();
    if (sig.clicked() || chip_clicked) {
        // With no files there is nothing to list, so the chooser opens directly and the popup is
        // skipped. Otherwise the popup is opened here and begun further down in the same frame.
        if (f.file_paths.empty()) {
            multipart_pick_files(*d.request, row);
            return;
        }
        ui_popup_open(popup);
    }
    ui_set_next_pref_width(size_px(240));
    ui_set_next_pref_height(size_children());
    ui_set_next_background_color(theme_color(ThemeColor::Background));
    ui_set_next_border_color(theme_color(ThemeColor::Accent));
    ui_set_next_border_thickness(1);
    ui_set_next_border_radius(4);
    ui_set_next_padding({10, 10, 10, 10});
    ui_set_next_layout_axis(Axis::Y);
    ui_set_next_flags(Flag::DrawBackground | Flag::DrawBorder | Flag::ClipToBounds);
    if (!ui_popup_begin(popup, cell)) return;
    // Clicks are only recorded while the list is drawn, since erasing in the loop would shift the
    // paths still to come. With three files, a click on the second glyph gives 1, and the erase
    // below leaves the first and third.
    std::int64_t removed = -1;
    bool more = false;
    const std::string_view close = icon_glyph(ICON::Close);
    for (std::size_t i = 0; i < f.file_paths.size(); ++i) {
        if (i > 0) ui_spacer(size_px(8));
        ui_set_next_pref_width(size_pct(1.0f));
        ui_set_next_pref_height(size_children());
        ui_set_next_align_y(Align::Center);
        ui_row(ui_id_parts(fnv1a32(d.id), "filerow", f.id, i));
        // The full path: the name alone could hide which file is sent.
        ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
        ui_set_next_font_size(14);
        ui_text_shrinkable(f.file_paths[i]);
        ui_spacer(size_px(8));
        // The index is part of the key, so the same path listed twice still gets two separate
        // remove buttons.
        Box* rm = clickable_glyph(close, ui_id_parts(fnv1a32(d.id), "filerm", f.id, i), 12,
                                  ThemeColor::TextMuted);
        ui_box_set_hover_cursor(rm, CursorKind::HAND);
        const Signal rs = ui_signal_from_box(rm);
        if (rs.clicked()) removed = static_cast<std::int64_t>(i);
        pop_parent();
    }
    ui_spacer(size_px(8));
    const std::string_view upload = i18n_get("Upload file");
    Box* up =
        clickable_glyph(upload, fnv1a32(fmt::format("{}###{}_uploadmore_{}", upload, d.id, f.id)),
                        14, ThemeColor::TextDisabled);
    if (ui_signal_from_box(up).clicked()) more = true;
    pop_parent();
    // Runs after the popup's boxes are closed. A removal wins over an upload click in the same
    // frame, and removing the last file closes the popup, as the cell then turns back into the
    // upload prompt.
    if (removed >= 0) {
        f.file_paths.erase(f.file_paths.begin() + removed);
        request_mark_edited(*d.request);
        if (f.file_paths.empty()) close_popup_keeping_focus();
    } else if (more) {
        multipart_pick_files(*d.request, row);
    }
}

// Called by draw_table for a cell. `row` indexes the fields without a bounds check, which holds
// because draw_multipart_body makes exactly one key per field. The case numbers follow the order
// of its column array, so change both together.
void multipart_cell(void* data, std::int64_t row, std::int64_t column, float width,
                    ThemeRgba background) {
    auto& d = *static_cast<MultipartData*>(data);
    const auto r = static_cast<std::size_t>(row);
    FormField& f = d.request->body.structured[r];
    switch (column) {
        case 0:
            // The check shows the opposite of the stored flag: ticked means `disabled` is false.
            if (draw_kv_check_cell(fmt::format("{}_cb_{}", d.id, f.id), width, background,
                                   !f.disabled)) {
                f.disabled = !f.disabled;
                request_mark_edited(*d.request);
            }
            break;
        case 1:
            if (draw_kv_cell_input(fmt::format("{}_key_{}", d.id, f.id), &f.key, i18n_get("Key"),
                                   f.disabled, background, {}, {}))
                request_mark_edited(*d.request);
            break;
        case 2:
            // A File row shows its paths here and leaves the text value untouched and out of
            // sight.
            if (f.is_file) {
                draw_file_cell(d, r, width, background);
            } else if (draw_kv_cell_input(fmt::format("{}_value_{}", d.id, f.id), &f.value,
                                          i18n_get("Value"), f.disabled, background, {}, {})) {
                request_mark_edited(*d.request);
            }
            break;
        case 3:
            if (draw_kv_cell_input(fmt::format("{}_ct_{}", d.id, f.id), &f.content_type,
                                   i18n_get("Auto"), f.disabled, background, {}, {}))
                request_mark_edited(*d.request);
            break;
        case 4:
            draw_type_combo(d, f, width, background);
            break;
        case 5:
            if (draw_kv_delete_cell(fmt::format("{}_del_{}", d.id, f.id), width, background))
                d.deleted_index = row;
            break;
        default:
            break;
    }
}

}  // namespace

// Cuts after the last separator of either kind, whatever the platform: "a/b.txt" has it at 1 and
// gives "b.txt". A path without one comes back whole, and one ending in a separator gives an empty
// name. The result is a view into `path` and must not outlive it.
std::string_view path_file_name(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

void multipart_pick_files(Request& request, std::size_t row) {
    std::vector<std::string> paths;
    if (!file_dialog_open_multi(i18n_get("Select file(s) to upload"), {}, &paths)) return;
    // A row past the end adds nothing, whatever was picked.
    if (row >= request.body.structured.size()) return;
    for (std::string& p : paths) {
        // Empty paths are dropped, and the request counts as edited only if at least one path is
        // added. Paths the row already holds are not filtered out, so a file can be listed twice.
        if (p.empty()) continue;
        request.body.structured[row].file_paths.push_back(std::move(p));
        request_mark_edited(request);
    }
}

void draw_multipart_body(Request& request, std::string_view table_id) {
    const std::array<TableColumn, 6> columns = {TableColumn{"", 40},
                                                TableColumn{i18n_get("Key"), 0},
                                                TableColumn{i18n_get("Value"), 0},
                                                TableColumn{i18n_get("Content Type"), 0},
                                                TableColumn{i18n_get("Type"), 86},
                                                TableColumn{"", 40}};
    std::vector<std::string> keys;
    for (const FormField& f : request.body.structured) keys.push_back(std::to_string(f.id));
    // The views point into `keys`, so they are made only after it is complete: a later push_back
    // could move the strings. Both vectors must last until draw_table returns.
    std::vector<std::string_view> key_views(keys.begin(), keys.end());
    MultipartData data{&request, table_id};
    draw_table(table_id, columns, key_views, multipart_cell, &data, true);
    if (data.deleted_index >= 0) remove_form_field(request, data.deleted_index);
}

}  // namespace tf
