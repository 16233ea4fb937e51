// libFuzzer target for the relaxed JSON reader and the compact writer. Besides "no crash,
// no sanitizer report" it checks that whatever the reader accepts, the writer writes as a
// text that reads back to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool floats : {false, true}) {
        tf::JsonValue v;
        tf::JsonError err;
        tf::JsonReadOptions opt{.numbers_as_floats = floats};
        bool ok = tf::json_parse(text, v, err, opt);
        if (!ok && (err.kind == tf::JsonReadError::None || err.offset > size)) std::abort();
        // A partial tree is writable too.
        std::string written = tf::json_write(v);
        if (!ok) continue;
        tf::JsonValue again;
        if (!tf::json_parse(written, again, err, opt)) std::abort();
        if (tf::json_write(again) != written) std::abort();
    }
    return 0;
}
