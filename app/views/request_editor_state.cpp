/*
 * Holds the single editor state that the request tabs share, replaces it whole on reset, and
 * reports failures.
 */
#include "app/views/request_editor_state.h"

#include "app/widgets/toast.h"
#include "base/log.h"

namespace tf {

RequestEditorState request_editor;

void request_editor_reset() {
    request_editor = RequestEditorState{};
}

void request_editor_error(std::string message) {
    logf(LogLevel::Error, "%v", message);
    // Logging comes first because the message is moved away here.
    show_toast(ToastKind::Error, std::move(message));
}

}  // namespace tf
