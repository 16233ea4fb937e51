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
void ui_text_set_tab_width(int spaces);
bool ui_text_initialised();
void ui_text_shutdown();
// Shuts down the text engine and the UI core (its renderer included) while the GL context
// still exists; call before deinit.
void ui_engine_shutdown();

}  // namespace quarn
