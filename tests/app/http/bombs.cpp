/*
 * Makes large compressed bodies cheaply by compressing a unit once and repeating the result.
 * RepeatedBomb's constructor prepares the pieces, body() strings them together, and tail() works
 * out the checksum for the requested count without running over the repeated data. Brotli takes
 * another path, where the copies all pass through one encoder. compressed_bomb picks the path for
 * each encoding named and feeds one layer's output to the next. Failure shows as an empty text
 * throughout.
 */
#include "tests/app/http/bombs.h"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <memory>
#include <vector>

namespace tf::test {

namespace {

bool is_zlib_kind(std::string_view encoding) {
    return encoding == "gzip" || encoding == "deflate";
}

// Runs deflate over `in` with `flush` until it has written all it will, appending to `out`.
bool deflate_all(z_stream& z, std::string_view in, int flush, std::string& out) {
    // zlib declares next_in without const by default, but deflate only reads from it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    std::vector<char> buf(std::size_t(1) << 16);
    while (true) {
        z.next_out = reinterpret_cast<Bytef*>(buf.data());
        z.avail_out = static_cast<uInt>(buf.size());
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) return false;
        out.append(buf.data(), buf.size() - z.avail_out);
        // Finishing is done only at Z_STREAM_END. A flush is done once deflate leaves room in the
        // buffer; a full buffer may mean more output is waiting.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_out != 0) return true;
    }
}

// The checksum of `count` copies of a unit whose checksum is `one`, combined by doubling.
template <typename Combine>
std::uint32_t repeated_checksum(std::uint32_t empty, std::uint32_t one, std::size_t unit_size,
                                std::size_t count, Combine combine) {
    std::uint32_t result = empty;
    std::uint32_t power = one;
    auto power_size = static_cast<z_off_t>(unit_size);
    // At each step power is the checksum of power_size bytes of repeated units. For count 5,
    // binary 101, the result takes in 1 unit, skips 2, then takes in 4. The work grows with the
    // bits of count, not with count.
    for (std::size_t n = count; n != 0; n >>= 1) {
        if (n & 1) result = static_cast<std::uint32_t>(combine(result, power, power_size));
        power = static_cast<std::uint32_t>(combine(power, power, power_size));
        power_size *= 2;
    }
    return result;
}

std::string brotli_whole(const std::string& unit, std::size_t count) {
    std::unique_ptr<BrotliEncoderState, decltype(&BrotliEncoderDestroyInstance)> enc(
        BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), &BrotliEncoderDestroyInstance);
    if (!enc) return {};
    BrotliEncoderSetParameter(enc.get(), BROTLI_PARAM_QUALITY, 1);
    BrotliEncoderSetParameter(enc.get(), BROTLI_PARAM_LGWIN, 22);
    std::string out;
    // The extra round at i == count passes no input and only finishes the stream.
    for (std::size_t i = 0; i <= count; ++i) {
        const bool last = i == count;
        std::size_t avail_in = last ? 0 : unit.size();
        const auto* next_in = reinterpret_cast<const std::uint8_t*>(unit.data());
        do {
            // With no output room offered, the encoder keeps its output inside, to be fetched by
            // BrotliEncoderTakeOutput below.
            std::size_t avail_out = 0;
            if (!BrotliEncoderCompressStream(
                    enc.get(), last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS, &avail_in,
                    &next_in, &avail_out, nullptr, nullptr))
                return {};
            // A size of 0 on entry asks for all the output that is ready; on return it holds the
            // number of bytes given.
            std::size_t size = 0;
            const std::uint8_t* produced = BrotliEncoderTakeOutput(enc.get(), &size);
            out.append(reinterpret_cast<const char*>(produced), size);
        } while (avail_in != 0 || BrotliEncoderHasMoreOutput(enc.get()) ||
                 (last && !BrotliEncoderIsFinished(enc.get())));
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

// Each early return leaves segment_ empty, which is what ok() tests. An encoding not handled here,
// "br" included, ends the same way.
RepeatedBomb::RepeatedBomb(std::string_view encoding, std::string unit)
    : encoding_(encoding), unit_(std::move(unit)) {
    if (encoding_ == "zstd") {
        std::string frame(ZSTD_compressBound(unit_.size()), '\0');
        const std::size_t n =
            ZSTD_compress(frame.data(), frame.size(), unit_.data(), unit_.size(), 3);
        if (ZSTD_isError(n)) return;
        frame.resize(n);
        // Frames placed one after another form a valid zstd body, so the head is an ordinary frame
        // and finish_ stays empty.
        head_ = frame;
        segment_ = frame;
        return;
    }
    if (!is_zlib_kind(encoding_)) return;
    z_stream z{};
    // Window bits of 15 give a zlib wrapper; adding 16 asks for gzip instead.
    if (deflateInit2(&z, 9, Z_DEFLATED, encoding_ == "gzip" ? 31 : 15, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return;
    std::string first, second, finish;
    // The three calls continue one stream and must run in this order: the first output carries the
    // header, the second is the repeatable part, and the third closes the stream.
    const bool made = deflate_all(z, unit_, Z_FULL_FLUSH, first) &&
                      deflate_all(z, unit_, Z_FULL_FLUSH, second) &&
                      deflate_all(z, {}, Z_FINISH, finish);
    deflateEnd(&z);
    const std::size_t trailer = encoding_ == "gzip" ? 8 : 4;
    // The first segment is the second one behind the stream's header.
    if (!made || first.size() <= second.size() || finish.size() < trailer ||
        first.compare(first.size() - second.size(), second.size(), second) != 0)
        return;
    head_ = std::move(first);
    segment_ = std::move(second);
    // The trailer cut off here describes just the two units compressed above; tail() writes one
    // for the real count.
    finish_ = finish.substr(0, finish.size() - trailer);
}

std::string RepeatedBomb::tail(std::size_t count) const {
    if (!is_zlib_kind(encoding_)) return {};
    std::string out = finish_;
    const auto bytes = reinterpret_cast<const Bytef*>(unit_.data());
    const auto size = static_cast<uInt>(unit_.size());
    if (encoding_ == "gzip") {
        const std::uint32_t crc = repeated_checksum(
            0, static_cast<std::uint32_t>(crc32(0, bytes, size)), unit_.size(), count,
            [](uLong a, uLong b, z_off_t n) { return crc32_combine(a, b, n); });
        // The gzip length field holds the size modulo 2^32, so the cast's wrapping is intended: 5
        // GiB is stored as 1 GiB.
        const auto length = static_cast<std::uint32_t>(unit_.size() * count);
        for (const std::uint32_t v : {crc, length}) {
            // gzip stores both values with the lowest byte first, while the Adler checksum of zlib
            // below goes highest byte first.
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    } else {
        const std::uint32_t adler = repeated_checksum(
            1, static_cast<std::uint32_t>(adler32(1, bytes, size)), unit_.size(), count,
            [](uLong a, uLong b, z_off_t n) { return adler32_combine(a, b, n); });
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((adler >> (8 * i)) & 0xFF));
    }
    return out;
}

std::string RepeatedBomb::body(std::size_t count) const {
    // The head already contains one unit, so a count of 0 can't be built from these pieces.
    if (!ok() || count == 0) return {};
    std::string out;
    out.reserve(head_.size() + segment_.size() * (count - 1) + finish_.size() + 8);
    out += head_;
    for (std::size_t i = 1; i < count; ++i) out += segment_;
    out += tail(count);
    return out;
}

std::string compressed_bomb(std::string_view encoding, const std::string& unit, std::size_t count) {
    std::string body;
    bool first = true;
    while (!encoding.empty()) {
        const std::size_t comma = encoding.find(',');
        const std::string_view one = trimmed(encoding.substr(0, comma));
        encoding =
            comma == std::string_view::npos ? std::string_view() : encoding.substr(comma + 1);
        // Only the innermost layer repeats the unit. For "gzip, gzip" and 1000, the first pass
        // packs 1000 copies and the second packs that result once. Since in may refer to body, the
        // new layer is built in out before body is replaced.
        const std::string& in = first ? unit : body;
        const std::size_t n = first ? count : 1;
        std::string out = one == "br" ? brotli_whole(in, n) : RepeatedBomb(one, in).body(n);
        if (out.empty()) return {};
        body = std::move(out);
        first = false;
    }
    return body;
}

}  // namespace tf::test
