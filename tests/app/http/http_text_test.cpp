#include "app/http/http_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tf {
namespace {

// Lowering a piece at a time joins into the lowering of the whole text, whatever the pieces'
// sizes: a code point cut by a piece's end is read whole, invalid bytes stay as they are.
TEST(HttpText, UnicodeLowerInPiecesJoinsIntoTheWhole) {
    const std::string texts[] = {
        "",
        "A",
        "MixedCASE ascii, longer than eight bytes: XYZ @[`{",
        "\xC3\x84RGER \xC3\x96L \xC3\x9C"
        "BEL",  // ÄRGER ÖL ÜBEL
        "STRA\xE1\xBA\x9E"
        "E \xC4\xB0STANBUL \xCE\xA3\xCE\xA9",  // STRAẞE İSTANBUL ΣΩ
        "\xE2\x84\xAA"
        "ELVIN \xF0\x9F\x98\x80 \xF0\x90\x90\x80",   // KELVIN (Kelvin sign), 😀, 𐐀
        "bad \xFF\xFE bytes \xC3 and \xE2\x82 cut",  // invalid and cut sequences
        "ends in a cut sequence \xF0\x9F\x98",
        "ABCDEFG\xC3\x84HIJKLMNOP\xC3\x84QRSTUVW",  // a two-byte letter after 7 bytes
    };
    for (const std::string& text : texts) {
        const std::string whole = unicode_lower(text);
        for (std::size_t budget = 1; budget <= text.size() + 1; ++budget) {
            std::string joined;
            std::size_t at = 0;
            while (at < text.size()) {
                const std::size_t next = unicode_lower_append(text, at, budget, joined);
                ASSERT_GT(next, at) << text;
                at = next;
            }
            EXPECT_EQ(joined, whole) << text << " in pieces of " << budget;
        }
    }
}

TEST(HttpText, UnicodeLowerOfEveryAsciiByteAndSomeLetters) {
    std::string ascii, want;
    for (int c = 0; c < 128; ++c) {
        ascii.push_back(static_cast<char>(c));
        want.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    }
    EXPECT_EQ(unicode_lower(ascii), want);
    EXPECT_EQ(unicode_lower("\xC3\x84\xCE\xA3\xE1\xBA\x9E\xC4\xB0\xE2\x84\xAA"),
              "\xC3\xA4\xCF\x83\xC3\x9F"
              "i"
              "k");  // Ä Σ ẞ İ K(Kelvin) -> ä σ ß i k
}

}  // namespace
}  // namespace tf
