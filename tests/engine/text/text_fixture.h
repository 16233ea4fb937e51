// Shared set-up of the text tests: the engine without GL, the four embedded fonts in their
// start-up order, and Debian's DejaVu Sans and Noto Color Emoji as extra fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/text/font_data.h"
#include "engine/text/ui_text.h"
#include "engine/text/ui_text_internal.h"

namespace quarn::test {

inline constexpr const char* DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* NOTO_COLOR_EMOJI = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// File bytes that live until the process ends (slots keep pointers into them).
inline const std::vector<std::uint8_t>& file_bytes(const std::string& path) {
    static std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    for (auto& f : files) {
        if (f.first == path) return f.second;
    }
    std::ifstream in(path, std::ios::binary);
    files.emplace_back(path, std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
    return files.back().second;
}

// Slots after set-up: 0 default (Red Hat Display), 1 icons, 2 Arabic (Tajawal), 3 monospace.
inline constexpr int SLOT_DEFAULT = 0, SLOT_ICONS = 1, SLOT_ARABIC = 2, SLOT_MONO = 3;

class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui_text_init({.gpu = false}));
        for (auto bytes : {font_bytes_default(), font_bytes_icons(), font_bytes_arabic(),
                           font_bytes_monospace()}) {
            ASSERT_TRUE(ui_text_register_font_from_bytes(bytes).second);
        }
    }
    void TearDown() override { ui_text_shutdown(); }

    // Registers a fixture font file as the next slot and returns its slot index.
    int add_font(const char* path) {
        const auto& bytes = file_bytes(path);
        EXPECT_FALSE(bytes.empty()) << path;
        auto [handle, ok] = ui_text_register_font_from_bytes(bytes);
        EXPECT_TRUE(ok) << path;
        return static_cast<int>(handle) - 1;
    }
};

}  // namespace quarn::test
