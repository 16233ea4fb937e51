// The request editor's state that outlives a frame, and how it tells the user of a failure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/logic/json_lex.h"
#include "app/model/records.h"

namespace quarn {
struct Box;
}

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

// A control that a reveal brings into view: its box, and how much of it from its top must
// show (0: all of it).
struct RevealMark {
    const quarn::Box* box = nullptr;
    float least = 0;  // only its first `least` pixels (0: all of it)
    float last = 0;   // only its last `last` pixels (0: all of it)
};

// Controls just chosen for a request, to be brought into view once laid out: the request,
// the first built frame that may look (the one after the change was drawn) and how many more
// looks it gets. What the request tab drawn in `drawn_frame` named: its request half's scroll
// column, its options tab's content and the controls in it; boxes of that frame, read in the
// next one, when they are laid out and still alive.
// A reveal for a tab just shown (opened, restored, first switched to) only grows the request
// half: the tab shows from its URL row down. One for a row just added shows that row and the
// button that added it, not the table from its top.
struct ControlsReveal {
    std::optional<Ulid> of;
    bool opened = false;
    bool added_row = false;
    std::uint64_t from_frame = 0;
    int looks = 0;
    std::uint64_t drawn_frame = 0;
    const quarn::Box* scroll = nullptr;
    const quarn::Box* url_row = nullptr;
    const quarn::Box* content = nullptr;
    std::vector<RevealMark> marks;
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
    // The request whose chosen controls are to be brought into view (request_reveal_controls)
    // and the tallest its request half may grow for that this frame.
    ControlsReveal reveal;
    float request_half_most = 0;
    // The request whose URL row is to be scrolled back into view when next drawn (Ctrl+L).
    std::optional<Ulid> show_url_row;
    // Room added below the request half's content of `tail_of`, so that a reveal can scroll
    // its URL row wholly away where the content ends too soon for that.
    std::optional<Ulid> tail_of;
    float tail = 0;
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

// Logs the message and shows it in an error toast.
void request_editor_error(std::string message);

}  // namespace tf
