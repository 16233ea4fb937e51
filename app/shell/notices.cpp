#include "app/shell/notices.h"

#include <utility>

#include "app/model/config.h"
#include "app/model/i18n.h"
#include "app/shell/toast.h"
#include "base/log.h"

namespace tf {

std::optional<std::string> take_settings_kept_notice() {
    std::optional<std::string> kept = config_take_kept_unreadable();
    if (!kept) return std::nullopt;
    return log_sprintf(i18n_get("Your settings file could not be read; it was kept as %s."), *kept);
}

void show_startup_notices() {
    if (std::optional<std::string> notice = take_settings_kept_notice()) {
        show_toast(ToastKind::Error, std::move(*notice));
    }
}

}  // namespace tf
