#include "app/views/request_editor_state.h"

#include "app/views/view_hooks.h"
#include "base/log.h"

namespace tf {

RequestEditorState request_editor;

void request_editor_reset() {
    request_editor = RequestEditorState{};
}

void request_editor_error(std::string message) {
    logf(LogLevel::Error, "%v", message);
    if (const auto hook = view_hooks().show_error) hook(std::move(message));
}

}  // namespace tf
