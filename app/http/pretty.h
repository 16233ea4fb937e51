// Pretty text of a response: JSON re-indented without parsing, and the event list of a
// server-sent-events stream (newest first).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/records.h"

namespace tf {

// Writes `source` re-indented into `out` (one `indent` per nesting level): strings and other
// tokens are kept byte for byte, `{{name}}` placeholders are copied as one token, empty
// containers stay "{}" / "[]". Unbalanced or truncated text (ends inside a string or with an
// open bracket) and white-space-only text give an empty `out`. So does a text whose pretty
// form would pass pretty_json_max_bytes: indentation grows with the square of the nesting
// depth, and 200 KB of nested brackets would otherwise ask for 10 GB.
void prettify_json(std::string_view source, std::string& out, std::string_view indent);

// What prettify_json_checked made.
enum class JsonPretty {
    Written,    // `out` holds the pretty text
    Unchanged,  // the pretty text is `source` itself, byte for byte: `out` stays empty
    None,       // no pretty text (as prettify_json gives an empty one)
    Stopped,    // `stop` was set: `out` is empty
};

// prettify_json for a response body: a body that is already formatted this way is not copied
// (a large body then costs its size once, not twice), and the work looks at `stop` (when
// given) about every megabyte, ending early once it is set (the body was abandoned).
JsonPretty prettify_json_checked(std::string_view source, std::string& out, std::string_view indent,
                                 const std::atomic<bool>* stop);

// The largest pretty text for an input of `input_bytes`: 64 MiB plus 16 times the input,
// far above what real documents need (a 100 MB body nested ten deep grows about twelvefold).
constexpr std::size_t pretty_json_max_bytes(std::size_t input_bytes) {
    return (std::size_t{64} << 20) + 16 * input_bytes;
}

// Appends `indent` `count` times.
void write_json_indent(std::string& out, std::string_view indent, std::int64_t count);

// Writes the events of the stream `text`, newest first, each as "[event:TYPE]" LF, its data
// (with a closing LF), and an empty line.
void prettify_sse(std::string_view text, std::string& out);
// The same from events already parsed (oldest first).
void prettify_sse_events(const SseEventList& events, std::string& out);

}  // namespace tf
