// A generated JSON document for the benchmarks: an array of user records, optionally with
// non-ASCII text written as \u escapes.
#pragma once

#include <string>

namespace tf::bench {

inline std::string generate_json_document(std::size_t target_bytes, bool escapes) {
    std::string out;
    out.reserve(target_bytes + 512);
    out += '[';
    for (std::size_t i = 0; out.size() < target_bytes; ++i) {
        if (i > 0) out += ',';
        const std::string n = std::to_string(i);
        out += "{\"id\":" + n + ",\"name\":\"";
        out += escapes ? "Jos\\u00e9 M\\u00fcller " : "Jose Mueller ";
        out += n + "\",\"email\":\"user" + n +
               "@example.com\",\"active\":" + (i % 3 ? "true" : "false") + ",\"score\":" + n +
               ".5,\"tags\":[\"alpha\",\"beta\",\"gamma\"],"
               "\"address\":{\"street\":\"" +
               n + " Main Street\",\"city\":\"";
        out += escapes ? "K\\u00f6ln" : "Koeln";
        out += "\",\"zip\":\"" + std::to_string(10000 + i % 90000) + "\"},\"note\":null}";
    }
    out += ']';
    return out;
}

}  // namespace tf::bench
