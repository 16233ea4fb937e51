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
// Where the last fallback face lives: a wide-coverage font from the system's font package,
// for the symbols no embedded font has (U+263A, U+2713, arrows).
inline constexpr const char* FALLBACK_FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Registers that face after the embedded ones, as the last slot of the fallback walk. When
// the file is missing or unreadable it logs a warning naming the path and returns false;
// the program runs on, drawing such symbols as boxes.
bool ui_text_register_fallback_font(const char* path = FALLBACK_FONT_PATH);
void ui_text_set_tab_width(int spaces);
bool ui_text_initialised();
void ui_text_shutdown();
// Shuts down the text engine and the UI core (its renderer included) while the GL context
// still exists; call before deinit.
void ui_engine_shutdown();

}  // namespace quarn
