#include "app/views/request_editor_state.h"

#include "app/actions/app_state.h"
#include "base/log.h"

namespace tf {

RequestEditorState request_editor;

namespace {

RequestEditorHooks hooks_;

}  // namespace

void request_editor_reset() {
    request_editor = RequestEditorState{};
}

void set_request_editor_hooks(const RequestEditorHooks& hooks) {
    hooks_ = hooks;
}

const RequestEditorHooks& request_editor_hooks() {
    return hooks_;
}

SendContext request_editor_send_context() {
    if (hooks_.send_context) return hooks_.send_context();
    return {state.config, nullptr, nullptr};
}

void request_editor_error(std::string message) {
    logf(LogLevel::Error, "%v", message);
    if (hooks_.show_error) hooks_.show_error(std::move(message));
}

}  // namespace tf
