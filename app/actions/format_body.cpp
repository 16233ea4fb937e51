#include "app/actions/format_body.h"

#include <string>
#include <string_view>
#include <utility>

#include "app/actions/session_schedule.h"
#include "app/http/pretty.h"
#include "app/http/pretty_xml.h"
#include "app/actions/app_state.h"
#include "base/text.h"

namespace tf {

void format_request_body(Request& request) {
    const std::string_view text = trim(request.body.text);
    if (text.empty()) return;
    // The load keeps tab_width within bounds; held here too, since it sizes an allocation.
    const std::int64_t width = clamp_tab_width(state.config.tab_width);
    const std::string indent =
        state.config.insert_spaces ? std::string(static_cast<std::size_t>(width), ' ') : "\t";
    std::string out;
    switch (request.body.type) {
        case BodyType::JSON:
            prettify_json(text, out, indent);
            if (out.empty()) return;
            break;
        case BodyType::XML:
            if (!prettify_xml(text, out, indent)) return;
            break;
        default:
            return;
    }
    if (out == request.body.text) return;
    request.body.text = std::move(out);
    // Even a text of the same length is new to the editor and its colours.
    body_text_replaced(request.body);
    request_mark_edited(request);
}

}  // namespace tf
