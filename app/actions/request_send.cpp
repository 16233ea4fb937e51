#include "app/actions/request_send.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/body_variables.h"
#include "app/actions/cookie_jars.h"
#include "app/actions/jobs.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tabs.h"
#include "app/http/curl_command.h"
#include "app/http/poll.h"
#include "app/http/variables.h"
#include "app/model/lifecycle.h"
#include "base/background_release.h"

namespace tf {

namespace {

// A text-type body from this size on is resolved off the frame for its send: tens of
// megabytes take longer than a frame to scan and copy.
constexpr std::size_t SEND_OFF_FRAME_BYTES = std::size_t(1) << 20;

bool text_type(BodyType type) {
    return type == BodyType::Text || type == BodyType::JSON || type == BodyType::HTML ||
           type == BodyType::XML;
}

// Set at the start, then the thread's alone until its work has ended.
class SendBodyJob final : public Job {
public:
    JobId id = 0;
    std::int64_t serial = 0;
    std::uint64_t run_number = 0;  // the run of the tab's request that waits for the body
    std::shared_ptr<const std::string> body;  // the tab's shared body as it was at the click
    // The variables of its placeholders, as they were at the click.
    BodyVariables variables;
    // The store's copy could not be read: taken, the body is resolved again from the records'.
    bool environment_unread = false;
    // What the thread made: the body itself when it names no variable that is set.
    std::shared_ptr<const std::string> resolved;

    // Forgotten while the run still waits for its body (the quit stops it, a reset): the run
    // ends as cancelled, so that its handle, which shares the workspace's cookie jar, goes now
    // and not after the jars when the tabs are freed.
    ~SendBodyJob() override {
        if (taken) return;
        if (Request* r = request_of_tab(serial); r && send_request_body_waiting(*r, run_number))
            request_cancel(*r);
    }

    void run() override {
        if (!variables.read(*body)) {
            environment_unread = true;
            return;
        }
        std::optional<std::string> made =
            resolve_environment_variables(*body, variables.environment());
        resolved = made ? std::make_shared<const std::string>(std::move(*made)) : body;
    }
    void take() override;
    void drop() override { let_go(); }
    // The user cancelled the run (it ended at once): a read of the store not begun yet is not
    // waited for.
    void step() override {
        const Request* r = request_of_tab(serial);
        if (!r || !send_request_body_waiting(*r, run_number)) job_cancel(id);
    }
    // A rebuild closes it: the read fails, and the take resolves the body with the records'
    // variables.
    JobStoreConnection* store_connection() override { return variables.connection(); }

private:
    // Set by the take, which settles the run (its body given, the run handed on to a job
    // started again, or the run gone): the run then belongs to the poll thread, which writes it.
    bool taken = false;

    // What the job holds goes to the releasing thread (the body may have no other holder).
    void let_go() {
        for (std::shared_ptr<const std::string>* text : {&resolved, &body}) {
            const std::uint64_t bytes = *text ? (*text)->capacity() : 0;
            release_in_background_value(std::exchange(*text, nullptr), bytes);
        }
    }
};

JobId start_send_body(std::unique_ptr<SendBodyJob> j) {
    SendBodyJob* raw = j.get();
    const std::int64_t serial = j->serial;
    // Its thread never reads the id.
    raw->id = job_start(JobKind::SendBody, std::move(j), serial);
    return raw->id;
}

void SendBodyJob::take() {
    taken = true;
    Request* r = request_of_tab(serial);
    if (!r || !send_request_body_waiting(*r, run_number)) {
        let_go();
        return;
    }
    if (environment_unread) {
        // The same body, the variables copied from the records now.
        auto j = std::make_unique<SendBodyJob>();
        j->serial = serial;
        j->run_number = run_number;
        j->body = std::move(body);
        j->variables.copy_from_records(active_send_context().environment, *j->body);
        start_send_body(std::move(j));
        return;
    }
    send_request_give_body(*r, run_number, std::move(resolved));
    let_go();
}

}  // namespace

SendContext active_send_context() {
    const Workspace* ws = active_workspace();
    if (!ws) return {state.config, nullptr, nullptr};
    return {state.config, selected_environment(*ws), cookie_jar_for_workspace(*ws)};
}

bool send_request_tab(Request& request, std::string* refusal) {
    // A tab still opening holds a stand-in (no headers, auth or body yet), never sent; a
    // run started now would also be gone when the real request takes its place.
    if (request.content_loading) {
        if (refusal) *refusal = std::string(i18n_get(TAB_STILL_OPENING));
        return false;
    }
    const SendContext context = active_send_context();
    const std::int64_t serial =
        text_type(request.body.type) && request.body.text.size() >= SEND_OFF_FRAME_BYTES
            ? tab_serial_of(request)
            : 0;
    if (serial == 0) return send_request(request, context, refusal);
    BodyLater later;
    if (!send_request(request, context, refusal, &later)) return false;
    if (!later.waiting) return true;
    auto j = std::make_unique<SendBodyJob>();
    j->serial = serial;
    j->run_number = later.run;
    // The tab's shared copy of its body (copied here only when it changed since the tab's last
    // save), and the variables as they are now.
    j->body = tab_body_text(serial, request);
    j->variables.gather(context.environment, request.body.text);
    start_send_body(std::move(j));
    return true;
}

bool send_body_pending() {
    return jobs_live(JobKind::SendBody);
}

std::string curl_command_for(const Request& request) {
    return build_request_curl_command(request, active_send_context());
}

}  // namespace tf
