// Compressed bodies that inflate to far more than they weigh, made in a few milliseconds:
// one compressed unit repeated, for servers that send a bomb of any size, or none that ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tf::test {

// A body of `count` copies of a unit, compressed: head(), then segment() count - 1 times,
// then tail(count). "gzip" and "deflate" (zlib) repeat one segment that a full flush ends
// (every such segment compresses the unit alike, with no reference to what came before);
// "zstd" repeats one frame. The empty text on failure.
class RepeatedBomb {
public:
    RepeatedBomb(std::string_view encoding, std::string unit);
    bool ok() const { return !segment_.empty(); }
    const std::string& head() const { return head_; }
    const std::string& segment() const { return segment_; }
    // The end of the stream, with the checksum and length of `count` units where the format
    // carries them.
    std::string tail(std::size_t count) const;
    // The whole body of `count` units.
    std::string body(std::size_t count) const;
    std::size_t unit_size() const { return unit_.size(); }

private:
    std::string encoding_;
    std::string unit_;
    std::string head_;
    std::string segment_;
    std::string finish_;  // what ends the stream, without its trailer
};

// `count` copies of `unit` compressed whole in Content-Encoding `encoding` ("br", or any
// encoding RepeatedBomb makes); nested encodings ("gzip, gzip") are applied in order.
std::string compressed_bomb(std::string_view encoding, const std::string& unit, std::size_t count);

}  // namespace tf::test
