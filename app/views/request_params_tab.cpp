/*
 * Edits a request's query parameters, as table rows or bulk text, and below them the values of its
 * path parameters. Changes made in the query table are written to the rows first and then carried
 * into the URL, so the two stay in step. Path parameters are drawn by a cell callback that gets
 * its data through an untyped pointer and writes values directly into the request. The
 * authorization, trimmed and resolved here, also serves the headers tab for its override warnings.
 */
#include "app/views/request_params_tab.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "app/actions/request_edit.h"
#include "app/actions/request_send.h"
#include "app/actions/session_schedule.h"
#include "app/http/variables.h"
#include "app/model/bulk_edit.h"
#include "app/model/i18n.h"
#include "app/model/url.h"
#include "app/views/bulk_edit_view.h"
#include "app/views/kv_table.h"
#include "app/views/request_editor_state.h"
#include "app/views/request_id_text.h"
#include "app/views/request_tab.h"
#include "app/widgets/table.h"
#include "app/widgets/theme.h"
#include "app/widgets/toggles.h"
#include "base/text.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

void section_title(std::string_view text) {
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_keep_whole(ui_text_sized(text, 14));
}

// Passed to the cell callback as void*. The names are views of the keys in request->path_params,
// so no entry may be removed while the table is drawn.
struct PathTableData {
    std::string table_id;
    std::vector<std::string_view> names;
    Request* request;
};

// Column 0 shows the name as plain text and column 1 an input for the value, so a path parameter
// cannot be renamed here.
void path_params_cell(void* data, std::int64_t row, std::int64_t column, float width,
                      ThemeRgba background) {
    auto& d = *static_cast<PathTableData*>(data);
    const std::string_view name = d.names[static_cast<std::size_t>(row)];
    if (column == 0) {
        // A width of zero or less means none was given, and the cell then fills its parent.
        ui_set_next_pref_width(width > 0 ? size_px(width) : size_pct(1.0f));
        ui_set_next_pref_height(size_pct(1.0f));
        ui_set_next_align_y(Align::Center);
        ui_set_next_layout_axis(Axis::X);
        ui_set_next_background_color(background);
        ui_set_next_padding({12, 0, 12, 0});
        Box* cell = ui_create_box_with_id(Flag::DrawBackground | Flag::ClipToBounds,
                                          ui_id_parts(fnv1a32(d.table_id), "key", name));
        push_parent(cell);
        ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
        ui_text_sized(name, 14);
        pop_parent();
    } else if (column == 1) {
        // The name was taken from this same container, so the lookup finds an existing entry and
        // adds none.
        PathParam& p = d.request->path_params[std::string(name)];
        if (draw_kv_cell_input(fmt::format("{}_value_{}", d.table_id, name), &p.value,
                               i18n_get("Value"), false, background, {}, {}))
            request_mark_edited(*d.request);
    }
}

// Lists the parameters by where they first occur, not in the container's order. With one at 30 and
// 12 and another at 20, the first counts as 12 and comes before the second.
void draw_path_params_table(Request& request) {
    PathTableData data{"path_params_" + request_id_text(request), {}, &request};
    std::vector<std::pair<std::int64_t, std::string_view>> order;
    for (const auto& [name, p] : request.path_params) {
        // A parameter without recorded positions keeps 0 and so sorts to the front.
        std::int64_t first = 0;
        if (!p.indices.empty()) {
            first = p.indices.front().start;
            for (const PathParamIndex& ix : p.indices) first = std::min(first, ix.start);
        }
        order.emplace_back(first, name);
    }
    // The stable sort leaves parameters with equal positions in the container's order, so rows do
    // not swap between frames.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& o : order) data.names.push_back(o.second);
    const std::array<TableColumn, 2> columns = {TableColumn{"", 0}, TableColumn{"", 0}};
    // The data lives on the stack; its address is used for this call.
    draw_table(data.table_id, columns, data.names, path_params_cell, &data, false);
}

}  // namespace

// Trimming comes before the variables are resolved, so spaces that a variable's value brings in
// are still there afterwards. That is why the warnings trim the API key name once more.
Authorization effective_resolved_authorization(const Request& request, const Environment* env) {
    return resolve_authorization_variables(trim_authorization(effective_authorization(request)),
                                           env);
}

// Unlike header names, these compare with case: a row "Token" gets no warning for an API key named
// "token".
std::string query_param_warning(const QueryParam& row, const Authorization& a,
                                const Environment* env) {
    if (row.disabled || a.type != AuthType::ApiKey || a.api_key_add_to != ApiKeyAddTo::QueryParam)
        return {};
    // Kept in a named string because the trimmed view below may refer to its characters.
    const std::string key = resolve_or_copy(row.key, env);
    const std::string_view k = trim(key);
    if (k.empty() || k != trim(a.api_key_key)) return {};
    return std::string(i18n_get(
        "This query parameter is overridden by the API key set in the Authorization tab."));
}

void draw_request_parameters_tab(Request& request) {
    const std::string id = request_id_text(request);
    section_title(i18n_get("Query Parameters"));
    ui_spacer(size_px(10));
    const bool toggled = draw_checkbox(&request.query_params_bulk_edit,
                                       fmt::format("{}###query_params", i18n_get("Bulk edit")));
    ui_keep_whole(ui_top_parent()->last);
    // Built only at the moment bulk mode is switched on, so later frames keep the user's typing.
    if (toggled && request.query_params_bulk_edit) query_params_to_bulk_text(request);
    if (request.query_params_bulk_edit) {
        ui_spacer(size_px(10));
        const BulkEditArea area = draw_bulk_edit_textarea(
            "query_params_bulk_" + id, &request.query_params_bulk_text,
            "Queries are listed one per line\nKeys and values are separated by :\nPrepend // to "
            "any line to disable that query",
            request.bulk_texts_version);
        if (area.changed) bulk_text_to_query_params(request);
        request_reveal_bulk_text(request, area.box, area.last_line_room);
    } else if (!request.query_params.empty()) {
        ui_spacer(size_px(10));
        const Environment* env = active_send_context().environment;
        const Authorization a = effective_resolved_authorization(request, env);
        std::vector<KvTableRow> rows;
        rows.reserve(request.query_params.size());
        // Key and value are passed as pointers into the records, so the vector must keep its size
        // until the table is drawn.
        for (QueryParam& q : request.query_params)
            rows.push_back({q.id, &q.key, &q.value, q.disabled, query_param_warning(q, a, env)});
        const KvTableResult r = draw_kv_table("query_params_" + id, rows, false, {});
        request_reveal_table(request, ui_top_parent()->last);
        // The URL is rebuilt from the rows before the request is marked as edited. Text changes,
        // toggles and deletions all go through here.
        auto sync = [&] {
            update_url_from_query_params(request);
            request_mark_edited(request);
        };
        if (r.changed) sync();
        if (r.toggled_index >= 0) {
            QueryParam& q = request.query_params[static_cast<std::size_t>(r.toggled_index)];
            q.disabled = !q.disabled;
            sync();
        }
        // Handled after the toggle because erasing moves the later rows down by one, and both
        // indices refer to the order that was drawn.
        if (r.deleted_index >= 0) {
            request.query_params.erase(request.query_params.begin() + r.deleted_index);
            sync();
        }
    }
    ui_spacer(size_px(10));
    if (draw_request_add_new(request, "query_add_" + id)) {
        add_query_param(request);
        if (request.query_params_bulk_edit) bulk_edit_show_last_row("query_params_bulk_" + id);
    }
    // Path parameters stay a table even when the query parameters are shown as bulk text.
    if (!request.path_params.empty()) {
        ui_spacer(size_px(10));
        BORDER_H();
        ui_spacer(size_px(10));
        section_title(i18n_get("Path Parameters"));
        ui_spacer(size_px(10));
        draw_path_params_table(request);
        request_reveal_mark(request, ui_top_parent()->last);
    }
}

}  // namespace tf
