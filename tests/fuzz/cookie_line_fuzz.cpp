// libFuzzer target for the cookie-file lines exchanged with libcurl and kept in the store.
// Two properties, on the same input:
//  - a line that reads as a cookie formats to a line that reads back as the same cookie
//    (reading, then writing, loses nothing the record holds);
//  - a cookie made from the input's bytes formats to a line that reads back as that cookie,
//    whenever the line can represent it (no TAB in a text, no line break ending the value,
//    no '#' starting the domain of a cookie without the HttpOnly marker).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/http/cookies.h"

namespace {

bool representable(const tf::Cookie& c) {
    for (const std::string* text : {&c.domain, &c.path, &c.name, &c.value}) {
        if (text->find('\t') != std::string::npos) return false;
    }
    if (!c.value.empty() && (c.value.back() == '\r' || c.value.back() == '\n')) return false;
    if (!c.http_only && c.domain.starts_with('#')) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (const std::optional<tf::Cookie> cookie = tf::cookie_parse_line(line)) {
        const std::string written = tf::cookie_format_line(*cookie);
        const std::optional<tf::Cookie> again = tf::cookie_parse_line(written);
        if (!again || *again != *cookie) std::abort();
        if (tf::cookie_format_line(*again) != written) std::abort();
    }

    FuzzedDataProvider in(data, size);
    tf::Cookie c;
    c.include_subdomains = in.ConsumeBool();
    c.secure = in.ConsumeBool();
    c.http_only = in.ConsumeBool();
    c.expires = in.ConsumeIntegral<std::int64_t>();
    c.domain = in.ConsumeRandomLengthString(256);
    c.path = in.ConsumeRandomLengthString(256);
    c.name = in.ConsumeRandomLengthString(256);
    c.value = in.ConsumeRemainingBytesAsString();
    const std::optional<tf::Cookie> back = tf::cookie_parse_line(tf::cookie_format_line(c));
    if (representable(c) && (!back || *back != c)) std::abort();
    return 0;
}
