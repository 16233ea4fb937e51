// The request editor's state that outlives a frame, and what the editor asks of the program
// around it (sending, the cURL dialog, error messages), which the shell installs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/http/send.h"
#include "app/logic/json_lex.h"
#include "app/model/records.h"

namespace tf {

// Key completion of the header-name cells: which input last showed suggestions and which
// one is highlighted. `open` and `count` describe the current frame's dropdown; the frame
// turn reads them for the arrow keys (request_editor_completion_keys) and clears them.
struct KeyAutocompleteState {
    std::uint32_t owner_id = 0;
    std::int64_t highlight = 0;
    bool open = false;
    std::int64_t count = 0;
    bool scroll_pending = false;
};

// The JSON colours of one request's body, kept across frames and edits.
struct BodyColors {
    Ulid request;
    JsonLexCache lex;
    std::uint64_t text_signature = 0;  // of the text the cache was last told about
    std::uint64_t text_version = 0;    // the body's text_version it was last told about
    std::uint64_t last_frame = 0;
};

// The six texts the authorization fields edit, in this order.
enum class AuthBuffer : std::int64_t { Username, Password, Prefix, Token, Key, Value };
inline constexpr std::size_t AUTH_BUFFER_COUNT = 6;

struct RequestEditorState {
    KeyAutocompleteState completion;
    std::array<std::string, AUTH_BUFFER_COUNT> auth_buffers;
    std::string description_buffer;
    bool description_editing = false;  // one mode for every request tab; preview first
    // Key of the URL row of the request tab drawn this frame (measure_body_content_height).
    std::uint32_t url_row_key = 0;
    // The cURL dialog: "Copied!" shows until this engine-clock time (0: not shown), and the
    // version that makes its text area take the command text afresh every frame.
    std::int64_t curl_copied_until = 0;
    std::uint64_t curl_text_version = 0;
    // Caches of the last few JSON bodies shown, most recently used last.
    std::vector<BodyColors> body_colors;
};

extern RequestEditorState request_editor;

// Back to the state of a fresh start (tests reset through reset_app_state).
void request_editor_reset();

// What the editor needs from the shell; members left null fall back to: a send context of
// the settings alone (no environment, no cookie jar), the cURL text built into the shell's
// state without a dialog, errors only logged, the response area.
struct RequestEditorHooks {
    SendContext (*send_context)() = nullptr;
    // Builds the cURL text of the request and opens the cURL Command dialog.
    void (*show_curl_command)(const Request& request) = nullptr;
    // Shows a failure to the user (an error toast).
    void (*show_error)(std::string message) = nullptr;
    // Draws the response half of a request that has a response in the response area's place.
    void (*draw_response)(Request& request) = nullptr;
};
void set_request_editor_hooks(const RequestEditorHooks& hooks);
const RequestEditorHooks& request_editor_hooks();

// The context of a send from the installed hook.
SendContext request_editor_send_context();
// Logs the message and hands it to the installed error hook.
void request_editor_error(std::string message);

}  // namespace tf
