/*
 * Gives the HTTP layer one shared object for time and wake-ups, and reports finished failures to
 * the user as toasts.
 */
#include "app/shell/transfers.h"

#include "app/actions/app_state.h"
#include "app/model/i18n.h"
#include "app/model/lifecycle.h"
#include "app/widgets/toast.h"
#include "base/log.h"
#include "engine/platform/os.h"

namespace tf {

namespace {

class EngineMediator final : public HttpMediator {
public:
    std::int64_t now_ns() override { return quarn::engine_clock(); }
    void wake_main_thread() override { quarn::request_wake(); }
};
EngineMediator g_mediator;

}  // namespace

HttpMediator& shell_http_mediator() {
    return g_mediator;
}

void show_transfer_failures() {
    // Each failure gets its own toast, even when several belong to one request.
    for (TransferFailure& failure : http_take_failures()) {
        // Stays empty when no open request tab has the failed id, which selects the message
        // without a name below.
        std::string name;
        for (const TabItem& tab : state.tabs) {
            if (tab.kind == TabKind::Request && tab.request &&
                tab.request->id == failure.request_id)
                name = tab.request->name;
        }
        show_toast(ToastKind::Error,
                   name.empty() ? log_sprintf(i18n_get("The request failed: %s"), failure.reason)
                                : log_sprintf(i18n_get("\"%s\" failed: %s"), name, failure.reason));
    }
}

}  // namespace tf
