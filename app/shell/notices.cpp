#include "app/shell/notices.h"

#include <utility>

#include "app/actions/session.h"
#include "app/model/config.h"
#include "app/model/i18n.h"
#include "app/shell/shell_state.h"
#include "app/shell/toast.h"
#include "base/log.h"

namespace tf {

std::optional<std::string> take_settings_kept_notice() {
    std::optional<std::string> kept = config_take_kept_unreadable();
    if (!kept) return std::nullopt;
    return log_sprintf(i18n_get("Your settings file could not be read; it was kept as %s."), *kept);
}

std::optional<std::string> take_session_kept_notice() {
    std::optional<std::string> key = session_take_unreadable_notice();
    if (!key) return std::nullopt;
    if (key->empty()) {
        return std::string(i18n_get(
            "Your open tabs could not be read from the store, and nothing of them could be kept."));
    }
    return log_sprintf(
        i18n_get("Your open tabs could not be read; they were kept in the store as %s."), *key);
}

void show_startup_notices() {
    if (std::optional<std::string> notice = take_settings_kept_notice()) {
        show_toast(ToastKind::Error, std::move(*notice));
    }
    if (std::optional<std::string> notice = take_session_kept_notice()) {
        show_toast(ToastKind::Error, std::move(*notice));
    }
}

std::string save_notice_text(const SaveNotice& notice) {
    const bool tabs = notice.target == SaveTarget::Session;
    if (notice.kind == SaveNoticeKind::Recovered) {
        return std::string(tabs ? i18n_get("Your open tabs are saved again.")
                                : i18n_get("Your collections and environments are saved again."));
    }
    return log_sprintf(tabs ? i18n_get("Your open tabs could not be saved: %s")
                            : i18n_get("Your collections and environments could not be saved: %s"),
                       notice.reason);
}

void show_save_notices() {
    for (const SaveNotice& n : save_health_take_notices()) {
        show_toast(n.kind == SaveNoticeKind::Failed ? ToastKind::Error : ToastKind::Success,
                   save_notice_text(n));
    }
}

}  // namespace tf
