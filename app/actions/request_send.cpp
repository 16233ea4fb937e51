#include "app/actions/request_send.h"

#include "app/actions/app_state.h"
#include "app/actions/cookie_jars.h"
#include "app/http/curl_command.h"
#include "app/model/lifecycle.h"

namespace tf {

SendContext active_send_context() {
    const Workspace* ws = active_workspace();
    if (!ws) return {state.config, nullptr, nullptr};
    return {state.config, selected_environment(*ws), cookie_jar_for_workspace(*ws)};
}

bool send_request_tab(Request& request, std::string* refusal) {
    return send_request(request, active_send_context(), refusal);
}

std::string curl_command_for(const Request& request) {
    return build_request_curl_command(request, active_send_context());
}

}  // namespace tf
