#include "app/actions/request_send.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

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

// A text-type body from this size on is resolved off the frame for its send, and so is a form
// body holding a value from FORM_VALUE_LATER_BYTES on: tens of megabytes take longer than a
// frame to scan, encode and copy.
constexpr std::size_t SEND_OFF_FRAME_BYTES = std::size_t(1) << 20;

bool text_type(BodyType type) {
    return type == BodyType::Text || type == BodyType::JSON || type == BodyType::HTML ||
           type == BodyType::XML;
}

bool large_form(const RequestBody& body) {
    return (body.type == BodyType::X_WWW_Form_Urlencoded || body.type == BodyType::Form) &&
           has_large_form_value(body);
}

// A form body as it was at the click: its rows, the large values left out of them and shared
// (one per row, null for a small value), never copied on the frame.
struct FormAtClick {
    BodyType type = BodyType::None;
    std::vector<FormField> rows;
    SharedFormValues values;

    // The texts whose placeholders the send resolves: the URL-encoded body's keys and values,
    // or the multipart values left for later.
    std::vector<std::string_view> texts() const {
        std::vector<std::string_view> out;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].disabled) continue;
            const bool shared = i < values.size() && values[i];
            if (type == BodyType::Form) {
                if (shared && !rows[i].is_file) out.push_back(*values[i]);
                continue;
            }
            out.push_back(rows[i].key);
            out.push_back(shared ? std::string_view(*values[i]) : rows[i].value);
        }
        return out;
    }
};

FormAtClick form_at_click(std::int64_t serial, const Request& r) {
    FormAtClick form;
    form.type = r.body.type;
    form.values = tab_form_values(serial, r);
    form.rows.reserve(r.body.structured.size());
    for (std::size_t i = 0; i < r.body.structured.size(); ++i) {
        const FormField& f = r.body.structured[i];
        const bool shared = i < form.values.size() && form.values[i];
        form.rows.push_back(
            {f.id, f.key, shared ? std::string() : f.value, {}, f.disabled, f.is_file, {}});
    }
    return form;
}

// Set at the start, then the thread's alone until its work has ended.
class SendBodyJob final : public Job {
public:
    JobId id = 0;
    std::int64_t serial = 0;
    std::uint64_t run_number = 0;  // the run of the tab's request that waits for the body
    // A text-type body: the tab's shared body as it was at the click.
    std::shared_ptr<const std::string> body;
    // A form body (type URL-encoded or multipart) as it was at the click.
    FormAtClick form;
    // The variables of its placeholders, as they were at the click.
    BodyVariables variables;
    // The store's copy could not be read: taken, the body is resolved again from the records'.
    bool environment_unread = false;
    // What the thread made: the body itself when it names no variable that is set; for a
    // multipart body, the values left for later resolved, one per row.
    std::shared_ptr<const std::string> resolved;
    SharedFormValues resolved_values;

    // Forgotten while the run still waits for its body (the quit stops it, a reset): the run
    // ends as cancelled, so that its handle, which shares the workspace's cookie jar, goes now
    // and not after the jars when the tabs are freed.
    ~SendBodyJob() override {
        if (taken) return;
        if (Request* r = request_of_tab(serial); r && send_request_body_waiting(*r, run_number))
            request_cancel(*r);
    }

    void run() override {
        const std::vector<std::string_view> texts =
            body ? std::vector<std::string_view>{*body} : form.texts();
        if (!variables.read(texts)) {
            environment_unread = true;
            return;
        }
        const Environment* env = variables.environment();
        if (body) {
            std::optional<std::string> made = resolve_environment_variables(*body, env);
            resolved = made ? std::make_shared<const std::string>(std::move(*made)) : body;
        } else if (form.type == BodyType::X_WWW_Form_Urlencoded) {
            resolved = std::make_shared<const std::string>(
                build_urlencoded_body(form.rows, form.values, env));
        } else {
            resolved_values.resize(form.values.size());
            for (std::size_t i = 0; i < form.values.size(); ++i) {
                if (!form.values[i] || form.rows[i].disabled || form.rows[i].is_file) continue;
                std::optional<std::string> made =
                    resolve_environment_variables(*form.values[i], env);
                resolved_values[i] =
                    made ? std::make_shared<const std::string>(std::move(*made)) : form.values[i];
            }
        }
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
        std::vector<std::shared_ptr<const std::string>*> texts = {&resolved, &body};
        for (auto& v : form.values) texts.push_back(&v);
        for (auto& v : resolved_values) texts.push_back(&v);
        for (std::shared_ptr<const std::string>* text : texts) {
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
        j->form = std::move(form);
        const Environment* env = active_send_context().environment;
        if (j->body) {
            j->variables.copy_from_records(env, *j->body);
        } else {
            j->variables.copy_from_records(env, j->form.texts());
        }
        start_send_body(std::move(j));
        return;
    }
    if (!body && form.type == BodyType::Form) {
        send_request_give_form_values(*r, run_number, std::move(resolved_values));
    } else {
        send_request_give_body(*r, run_number, std::move(resolved));
    }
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
    const bool large_text =
        text_type(request.body.type) && request.body.text.size() >= SEND_OFF_FRAME_BYTES;
    const std::int64_t serial = large_text || large_form(request.body) ? tab_serial_of(request) : 0;
    if (serial == 0) return send_request(request, context, refusal);
    BodyLater later;
    if (!send_request(request, context, refusal, &later)) return false;
    if (!later.waiting) return true;
    auto j = std::make_unique<SendBodyJob>();
    j->serial = serial;
    j->run_number = later.run;
    if (large_text) {
        // The tab's shared copy of its body (copied here only when it changed since the tab's
        // last save), and the variables as they are now.
        j->body = tab_body_text(serial, request);
        j->variables.gather(context.environment, request.body.text);
    } else {
        // The rows, their large values shared as the tab's saves share them (copied here only
        // when the request changed since they were made).
        j->form = form_at_click(serial, request);
        j->variables.gather(context.environment, j->form.texts());
    }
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
