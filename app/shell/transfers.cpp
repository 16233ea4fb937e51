#include "app/shell/transfers.h"

#include "app/actions/cookie_jars.h"
#include "app/http/curl_command.h"
#include "app/model/app_state.h"
#include "app/model/lifecycle.h"
#include "app/views/ui_response_viewer.h"

namespace tf {

SendContext shell_send_context() {
    const Workspace* ws = active_workspace();
    if (!ws) return {state.config, nullptr, nullptr};
    return {state.config, selected_environment(*ws), cookie_jar_for_workspace(*ws)};
}

void shell_send_request(Request& request) {
    if (send_request(request, shell_send_context())) sse_event_reset_expanded(request.id);
}

const std::string& shell_build_curl_command(const Request& request) {
    state.shell.curl_command_text = build_request_curl_command(request, shell_send_context());
    return state.shell.curl_command_text;
}

}  // namespace tf
