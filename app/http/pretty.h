// Pretty text of a response: JSON re-indented without parsing, and the event list of a
// server-sent-events stream (newest first).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/records.h"

namespace tf {

// Writes `source` re-indented into `out` (one `indent` per nesting level): strings and other
// tokens are kept byte for byte, `{{name}}` placeholders are copied as one token, empty
// containers stay "{}" / "[]". Unbalanced or truncated text (ends inside a string or with an
// open bracket) and white-space-only text give an empty `out`.
void prettify_json(std::string_view source, std::string& out, std::string_view indent);

// Appends `indent` `count` times.
void write_json_indent(std::string& out, std::string_view indent, std::int64_t count);

// Writes the events of the stream `text`, newest first, each as "[event:TYPE]" LF, its data
// (with a closing LF), and an empty line.
void prettify_sse(std::string_view text, std::string& out);
// The same from events already parsed (oldest first).
void prettify_sse_events(const std::vector<SseEvent>& events, std::string& out);

}  // namespace tf
