// The text engine's part of start-up and shutdown, for the shell. Kept free of the UI types
// so that files that also see the application's records can include it.
#pragma once

#include <cstdint>

namespace quarn {

// Installs the UI core into the platform layer (input recorder, hit testing, ui_init) with
// this text engine for measuring and drawing; call before init(), whose ui_init starts it.
void ui_text_install();
// Registers the four embedded fonts in start-up order; false with the failed check's name.
bool ui_text_register_embedded_fonts(std::int64_t* monospace_handle, const char** failed_check);
// Where the fallback faces live, in the order of the walk after the embedded fonts: a
// wide-coverage font for the symbols no embedded font has (U+263A, U+2713, arrows, and
// U+FFFD, which the embedded fonts only have as their missing-glyph box), then a CJK face
// (Chinese, Japanese kana, Korean) as the last slot. Both come from Debian font packages
// that the set-up installs; they are read from the system, not built in.
inline constexpr const char* FALLBACK_FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* FALLBACK_FONT_PACKAGE = "fonts-dejavu-core";
inline constexpr const char* CJK_FALLBACK_FONT_PATH =
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
inline constexpr const char* CJK_FALLBACK_FONT_PACKAGE = "fonts-wqy-microhei";
// Registers one face after those registered so far, as the next slot of the fallback walk
// (the first face of a collection). When the file is missing or unreadable it logs a
// warning naming the path and the package, and returns false; the program runs on, drawing
// what only that face has as boxes.
bool ui_text_register_fallback_font(const char* path = FALLBACK_FONT_PATH,
                                    const char* package = FALLBACK_FONT_PACKAGE);
// Both fallback faces, in their order; false when either is missing.
bool ui_text_register_fallback_fonts();
void ui_text_set_tab_width(int spaces);
bool ui_text_initialised();
void ui_text_shutdown();
// Shuts down the text engine and the UI core (its renderer included) while the GL context
// still exists; call before deinit.
void ui_engine_shutdown();

}  // namespace quarn
