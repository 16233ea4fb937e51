// Lines of printable ASCII measured from a font's advances: the width and height are the
// very ones shaping gives, in every font, size and weight, and the fonts whose layout tables
// would change such text (kerning, ligatures) keep being shaped.
#include <string>
#include <vector>

#include "tests/engine/text/text_fixture.h"

namespace quarn::test {
namespace {

// Lines as bodies and labels hold them: JSON, code, runs of spaces, tabs at odd places,
// hyphens and angle brackets that coding fonts like to join, every printable character.
std::vector<std::string> ascii_lines() {
    std::string all;
    for (char c = 0x20; c < 0x7F; ++c) all += c;
    std::string reversed(all.rbegin(), all.rend());
    std::string long_json;
    for (int i = 0; i < 40; ++i) long_json += "{\"id\": " + std::to_string(i * 7919) + "}, ";
    return {
        "x",
        " ",
        "    ",
        "{\"key\": 12, \"name\": \"value\", \"list\": [1, 2, 3]}",
        "  \"description\": \"A longer line of text that runs past the visible width\",",
        "a -> b <- c => d <= e != f == g === h !== i",
        "<!-- comment --> /* block */ // line ### ... ,,, ;;; :::",
        "fi fl ff ffi ffl Th www VA AV To Ty LT",
        "\tindented",
        "a\tb\tc\t\td",
        "trailing tab\t",
        "0123456789 +-*/ %&|^~ @#$ `'\" \\ ()[]{} <> ?!",
        all,
        reversed,
        long_json,
    };
}

TEST_F(TextTest, AsciiLinesMeasureAsShapingDoesInEveryFontSizeAndWeight) {
    const int dejavu_mono = add_font("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    const int dejavu = add_font(DEJAVU_SANS);
    const std::vector<std::pair<const char*, int>> slots = {
        {"monospace", SLOT_MONO},          {"default", SLOT_DEFAULT}, {"no preference", -1},
        {"DejaVu Sans Mono", dejavu_mono}, {"DejaVu Sans", dejavu},
    };
    std::vector<ShapedGlyph> storage;
    for (const auto& [name, slot] : slots) {
        for (const FontSize px : {9, 12, 14, 16, 23}) {
            for (const float weight : {400.0f, 600.0f, 351.5f}) {
                for (const int tabs : {4, 2}) {
                    ui_text_set_tab_width(tabs);
                    for (const std::string& line : ascii_lines()) {
                        const ShapedLine shaped =
                            ui_text_shape_line(line, px, weight, slot, storage);
                        const LineMetrics m =
                            ui_text_resolve_line_metrics(shaped.glyphs, px, weight);
                        const auto size =
                            ui_text_measure_string_exact(line, px, weight, 1.25f, slot);
                        EXPECT_EQ(size[0], shaped.width)
                            << name << " " << px << " px " << weight << " \"" << line << "\"";
                        EXPECT_EQ(size[1], m.line_height * 1.25f) << name << " \"" << line << "\"";
                        // The rounded measure and several lines at once agree as well.
                        EXPECT_EQ(ui_text_measure_string(line, px, weight, 1, slot)[0],
                                  std::ceil(shaped.width));
                    }
                    std::string text;
                    float widest = 0;
                    for (const std::string& line : ascii_lines()) {
                        text += line + "\n";
                        widest = std::max(
                            widest, ui_text_shape_line(line, px, weight, slot, storage).width);
                    }
                    EXPECT_EQ(ui_text_measure_string_exact(text, px, weight, 1, slot)[0], widest);
                }
            }
        }
    }
    ui_text_set_tab_width(4);
}

// The table is taken where it holds and only there: the monospaced fonts measure without
// shaping; the default font (kerning, ligatures) and lines with other characters are shaped.
TEST_F(TextTest, OnlyFontsThatKeepAsciiAtItsAdvancesSkipShaping) {
    const int dejavu_mono = add_font("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    struct Case {
        const char* what;
        int slot;
        std::string line;
        bool shaped;
    };
    const Case cases[] = {
        {"monospace, JSON", SLOT_MONO, "{\"a\": [1, 2, 3], \"b\": \"x -> y\"}", false},
        {"monospace, tabs", SLOT_MONO, "\t\"a\":\t1", false},
        {"monospace, a letter past ASCII", SLOT_MONO,
         "{\"name\": \"Gr\xC3\xBC\xC3\x9F"
         "e\"}",
         true},
        {"monospace, a carriage return", SLOT_MONO, "line\r", true},
        {"DejaVu Sans Mono", dejavu_mono, "int main() { return 0; }", false},
        {"default font (kerning)", SLOT_DEFAULT, "AV To Ty", true},
    };
    for (const Case& c : cases) {
        ui_text_clear_shaped_line_cache();
        // A first measure may build the table, which shapes single characters.
        (void)ui_text_measure_string_exact(c.line, 14, 400, 1, c.slot);
        ui_text_clear_shaped_line_cache();
        const std::uint64_t shaped_before = ui_text_glyphs_shaped();
        (void)ui_text_measure_string_exact(c.line, 14, 400, 1, c.slot);
        EXPECT_EQ(ui_text_glyphs_shaped() != shaped_before, c.shaped) << c.what;
        EXPECT_EQ(ui_text_shaped_line_cache_size() != 0, c.shaped) << c.what;
    }
}

}  // namespace
}  // namespace quarn::test
