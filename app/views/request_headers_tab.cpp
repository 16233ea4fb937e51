/*
 * Edits a request's headers either as table rows or as bulk text, and works out which rows will be
 * replaced when sending. Each frame draws one of the two forms. Table cells write straight into
 * the header records through pointers, while toggles and deletions come back as indices and are
 * applied after the table is drawn. Bulk text is built from the rows when that mode is switched on
 * and parsed back into them on each change.
 */
#include "app/views/request_headers_tab.h"

#include <fmt/format.h>

#include <vector>

#include "app/actions/request_edit.h"
#include "app/actions/request_send.h"
#include "app/actions/session_schedule.h"
#include "app/http/cookies.h"
#include "app/http/send.h"
#include "app/http/variables.h"
#include "app/model/bulk_edit.h"
#include "app/model/i18n.h"
#include "app/views/bulk_edit_view.h"
#include "app/views/kv_table.h"
#include "app/views/request_editor_state.h"
#include "app/views/request_params_tab.h"
#include "app/views/request_tab.h"
#include "app/widgets/theme.h"
#include "app/widgets/toggles.h"
#include "base/text.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// The first matching reason wins. Variables are resolved before the name is trimmed and lowered,
// so a key whose variable yields " Authorization " is compared as "authorization".
std::string header_warning(const Request& request, const RequestHeader& row, const Authorization& a,
                           const Environment* env, CookieJar* jar) {
    if (row.disabled) return {};
    const std::string resolved = resolve_or_copy(row.key, env);
    const std::string n = lower(trim(resolved));
    if (n.empty()) return {};
    if ((a.type == AuthType::Basic || a.type == AuthType::Token) && n == "authorization")
        return std::string(
            i18n_get("This header is overridden by the Authorization tab settings."));
    // An empty API key name cannot match, since an empty row name has already returned above.
    if (a.type == AuthType::ApiKey && a.api_key_add_to == ApiKeyAddTo::Header &&
        n == lower(trim(a.api_key_key)))
        return std::string(
            i18n_get("This header is overridden by the API key set in the Authorization tab."));
    // The conditions run left to right, so the final URL is built only for a cookie row with a jar
    // present.
    if (n == "cookie" && jar &&
        !cookie_header_for_url(jar, build_final_request_url(request, a, env)).empty())
        return std::string(
            i18n_get("This header is overridden by the cookie jar. The jar holds cookies that "
                     "curl sends automatically, replacing this value."));
    return {};
}

void draw_request_headers_tab(Request& request) {
    const std::string id = u128_to_decimal(request.id.value);
    ui_set_next_text_color(theme_color(ThemeColor::TextSecondary));
    ui_keep_whole(ui_text_sized(i18n_get("Headers"), 14));
    ui_spacer(size_px(10));
    const bool toggled = draw_checkbox(&request.headers_bulk_edit,
                                       fmt::format("{}###headers", i18n_get("Bulk edit")));
    ui_keep_whole(ui_top_parent()->last);
    // Only the switch to bulk mode builds the text; doing so every frame would overwrite what is
    // being typed. Switching back needs no conversion, as each edit has already been parsed into
    // the rows.
    if (toggled && request.headers_bulk_edit) headers_to_bulk_text(request);
    if (request.headers_bulk_edit) {
        ui_spacer(size_px(10));
        const BulkEditArea area = draw_bulk_edit_textarea(
            "headers_bulk_" + id, &request.headers_bulk_text,
            i18n_get("Headers are listed one per line\nKeys and values are separated by "
                     ":\nPrepend // to any line to disable that header"),
            request.bulk_texts_version);
        if (area.changed) bulk_text_to_headers(request);
        request_reveal_bulk_text(request, area.box, area.last_line_room);
    } else if (!request.headers.empty()) {
        ui_spacer(size_px(10));
        // The environment and the authorization are fetched once here and shared by the warnings
        // of all rows.
        const SendContext context = active_send_context();
        const Authorization a = effective_resolved_authorization(request, context.environment);
        std::vector<KvTableRow> rows;
        rows.reserve(request.headers.size());
        // The rows point into request.headers, so that vector must not grow or shrink until the
        // table has been drawn.
        for (RequestHeader& h : request.headers)
            rows.push_back(
                {h.id, &h.key, &h.value, h.disabled,
                 header_warning(request, h, a, context.environment, context.cookie_jar)});
        const KvTableResult r =
            draw_kv_table("headers_" + id, rows, false, HEADER_NAME_SUGGESTIONS);
        request_reveal_table(request, ui_top_parent()->last);
        if (r.changed) request_mark_edited(request);
        // A negative index means no row was toggled. The flag is flipped here because the row
        // holds only a copy of it.
        if (r.toggled_index >= 0) {
            RequestHeader& h = request.headers[static_cast<std::size_t>(r.toggled_index)];
            h.disabled = !h.disabled;
            request_mark_edited(request);
        }
        // Deletion comes last: erasing shifts the later rows, which would make a toggled index
        // point at the wrong header.
        if (r.deleted_index >= 0) {
            request.headers.erase(request.headers.begin() + r.deleted_index);
            request_mark_edited(request);
        }
    }
    ui_spacer(size_px(10));
    // Adding works in both modes; in bulk mode the text area is also told to show its last row.
    if (draw_request_add_new(request, "headers_add_" + id)) {
        add_header(request);
        if (request.headers_bulk_edit) bulk_edit_show_last_row("headers_bulk_" + id);
    }
}

}  // namespace tf
