// The Body tab of a request tab: the body type radios and the editor of the chosen type (a
// code editor with JSON colours and error mark for the textual types, the multipart table,
// the URL-encoded rows, or a file chooser).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/logic/json_lex.h"
#include "app/model/records.h"
#include "app/views/request_editor_state.h"
#include "base/text_span.h"

namespace tf {

void draw_request_body_tab(Request& request);

// The code editor of a Text, JSON, HTML or XML body.
void draw_request_body_editor(Request& request);

// The UI key of a request's body editor: FNV-1a over "body_editor_" and the id in decimal.
std::uint32_t body_editor_id(const Request& request);

// Bytes of a JSON body the colours may lex in one frame, and the time they may take in it
// (whichever ends first); longer work goes on over the following frames, which the editor
// asks for.
inline constexpr std::size_t BODY_LEX_BUDGET = 512 * 1024;
inline constexpr std::int64_t BODY_LEX_TIME_NS = 4'000'000;

// The text of a JSON error kind, shown as it is (not translated).
std::string_view json_error_message(JsonErrorKind kind);

// The colours of a request's JSON body as the editor keeps them: the cache of that request
// (made on first use; only the last few bodies shown keep theirs).
BodyColors& body_colors_for(const Request& request);
// Brings the cache up to date with the body text before the editor is drawn: an outside
// change of the text (one the editor did not make) starts a new lex. Then goes on lexing
// for at most `budget` bytes and `time_budget_ns` (0: no time limit); true when the colours
// are final.
bool body_colors_refresh(Request& request, BodyColors& colors, std::size_t budget,
                         std::int64_t time_budget_ns = 0);
// After the editor changed bytes [start, old_end) into [start, new_end).
void body_colors_edited(Request& request, BodyColors& colors, std::size_t start,
                        std::size_t old_end, std::size_t new_end);
// The coloured spans reaching into [from, to) in the active theme's palette.
void body_color_spans(const BodyColors& colors, std::size_t from, std::size_t to,
                      std::vector<TextAreaSyntaxSpan>& out);

}  // namespace tf
