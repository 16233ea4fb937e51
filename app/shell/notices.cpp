#include "app/shell/notices.h"

#include <utility>

#include "app/actions/session.h"
#include "app/model/config.h"
#include "app/model/i18n.h"
#include "app/widgets/toast.h"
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
    struct Texts {
        std::string_view failed, recovered;
    };
    static constexpr Texts texts[SAVE_TARGET_COUNT] = {
        {i18n_noop("Your open tabs could not be saved: %s"),
         i18n_noop("Your open tabs are saved again.")},
        {i18n_noop("Your collections and environments could not be saved: %s"),
         i18n_noop("Your collections and environments are saved again.")},
        {i18n_noop("Your settings could not be saved: %s"),
         i18n_noop("Your settings are saved again.")},
        {i18n_noop("Your cookies could not be saved: %s"),
         i18n_noop("Your cookies are saved again.")},
        {i18n_noop("Your requests could not be saved: %s"),
         i18n_noop("Your requests are saved again.")},
    };
    const Texts& t = texts[static_cast<std::size_t>(notice.target)];
    if (notice.kind == SaveNoticeKind::Recovered) return std::string(i18n_get(t.recovered));
    return log_sprintf(i18n_get(t.failed), notice.reason);
}

std::string unsaved_at_exit_text() {
    std::string lines;
    for (const SaveTarget target : {SaveTarget::Tree, SaveTarget::Contents, SaveTarget::Session,
                                    SaveTarget::Settings, SaveTarget::Cookies}) {
        if (std::optional<std::string> reason = save_health_failure(target)) {
            lines += "\n";
            lines += save_notice_text({target, SaveNoticeKind::Failed, std::move(*reason)});
        }
    }
    if (lines.empty()) return {};
    return std::string(i18n_get("Tallowfern could not save everything before closing:")) + "\n" +
           lines;
}

void show_save_notices() {
    for (const SaveNotice& n : save_health_take_notices()) {
        show_toast(n.kind == SaveNoticeKind::Failed ? ToastKind::Error : ToastKind::Success,
                   save_notice_text(n));
    }
}

}  // namespace tf
