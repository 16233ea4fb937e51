#include "app/actions/request_send.h"

#include "app/actions/app_state.h"
#include "app/actions/cookie_jars.h"
#include "app/actions/tabs.h"
#include "app/http/curl_command.h"
#include "app/model/lifecycle.h"

namespace tf {

SendContext active_send_context() {
    const Workspace* ws = active_workspace();
    if (!ws) return {state.config, nullptr, nullptr};
    return {state.config, selected_environment(*ws), cookie_jar_for_workspace(*ws)};
}

bool send_request_tab(Request& request, std::string* refusal) {
    // A tab still opening holds a stand-in (no headers, auth or body yet), never sent; a
    // run started now would also be gone when the real request takes its place.
    if (request.content_loading) {
        if (refusal) *refusal = std::string(i18n_get(TAB_STILL_OPENING));
        return false;
    }
    return send_request(request, active_send_context(), refusal);
}

std::string curl_command_for(const Request& request) {
    return build_request_curl_command(request, active_send_context());
}

}  // namespace tf
