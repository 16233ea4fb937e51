/*
 * Defines the one shell state object and clears what would go stale in it: a closing tab's serial
 * and the open switcher, or the pointer to a collection being freed.
 */
#include "app/shell/shell_state.h"

#include "app/model/config.h"
#include "app/shell/switcher.h"

namespace tf {

ShellState shell_state;

void settings_texts_fill(const Config& config) {
    shell_state.settings_timeout_text = std::to_string(config.timeout_ms);
    shell_state.settings_tab_width_text = std::to_string(config.tab_width);
}

void shell_forget_tab(std::int64_t serial) {
    shell_state.entering_tabs.erase(serial);
    if (shell_state.switcher_open) tab_switcher_close();
}

void shell_forget_collection(const Collection* collection) {
    // Only the address is compared; the collection itself is not read.
    if (shell_state.save_dialog_collection == collection) {
        shell_state.save_dialog_collection = nullptr;
    }
}

}  // namespace tf
