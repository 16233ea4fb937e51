#include "app/actions/curl_command_build.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/actions/body_variables.h"
#include "app/actions/jobs.h"
#include "app/actions/request_send.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tabs.h"
#include "app/http/curl_command.h"
#include "base/background_release.h"
#include "base/large_pages.h"
#include "base/text.h"

namespace tf {

namespace {

// A text-type body from this size on has its command built off the frame.
constexpr std::size_t CURL_OFF_FRAME_BYTES = std::size_t(1) << 20;

// Set at the start, then the thread's alone until its work has ended.
class CurlCommandJob final : public Job {
public:
    std::uint64_t opening = 0;  // the dialog's opening it is built for
    CurlCommandPlan plan;
    std::shared_ptr<const std::string> body;  // null for a form left to the finish
    SharedFormValues form_values;             // that form's large values, as at the opening
    std::int64_t tab_serial = 0;
    // The variables of the body's placeholders, as they were when the dialog opened.
    BodyVariables variables;
    // The store's copy could not be read: taken, the command is built again from the records'.
    bool environment_unread = false;
    BuiltCurlCommand built;  // what the thread made

    // The texts whose placeholders the thread resolves.
    std::vector<std::string_view> texts() const {
        return body ? std::vector<std::string_view>{*body} : curl_form_texts(plan, form_values);
    }

    void run() override {
        if (!variables.read(texts())) {
            environment_unread = true;
            return;
        }
        // The plan stays: a build dropped for a replaced store is made again from it.
        built.text = finish_request_curl_command(plan, body ? std::string_view(*body) : "",
                                                 form_values, variables.environment());
        // The area's copy has room to type into: a letter typed (and put back) moves no text.
        reserve_in_large_pages(built.copy, text_edit_capacity(built.text.size()));
        built.copy.assign(built.text);
        built.copy_index = line_index_build(built.copy);
    }
    void take() override;
    void drop() override;
    // A rebuild closes it: the command is dropped, as what it read belongs to the replaced
    // store, and built again for the new one.
    JobStoreConnection* store_connection() override { return variables.connection(); }

private:
    void release_form_values() {
        for (std::shared_ptr<const std::string>& v : form_values) {
            const std::uint64_t bytes = v ? v->capacity() : 0;
            release_in_background_value(std::exchange(v, nullptr), bytes);
        }
        form_values.clear();
    }
    // What the thread made is let go off the frame.
    void release_built() {
        const std::uint64_t bytes = built.text.capacity() + built.copy.capacity();
        release_in_background_value(std::move(built), bytes);
    }
};

// The dialog's latest opening and its command once built. The build under way is the live
// job of its kind the registry holds (app/actions/jobs).
struct CurlCommandBuilds {
    std::uint64_t opening = 0;
    std::optional<BuiltCurlCommand> built;  // the latest opening's command, until taken
};

CurlCommandBuilds& curl_builds() {
    static CurlCommandBuilds b;
    return b;
}

// Starts the build of `plan` with `body` (or a form's large values `form_values`) for the tab
// `serial` and the opening `opening`: the variables the body names are read from the store when
// it holds the selected environment as the records do (`from_store`), else copied from the
// records now.
void start_build(std::uint64_t opening, CurlCommandPlan plan,
                 std::shared_ptr<const std::string> body, SharedFormValues form_values,
                 std::int64_t serial, bool from_store) {
    auto j = std::make_unique<CurlCommandJob>();
    j->opening = opening;
    j->plan = std::move(plan);
    j->body = std::move(body);
    j->form_values = std::move(form_values);
    j->tab_serial = serial;
    const Environment* env = active_send_context().environment;
    if (from_store) {
        j->variables.gather(env, j->texts());
    } else {
        j->variables.copy_from_records(env, j->texts());
    }
    const JobStore store = j->variables.reads_store() ? JobStore::Reads : JobStore::None;
    job_start(JobKind::CurlCommand, std::move(j), serial, store);
}

void CurlCommandJob::take() {
    if (environment_unread) {
        // The command of the same request and body, the variables copied from the records now.
        start_build(opening, std::move(plan), std::move(body), std::move(form_values), tab_serial,
                    false);
        return;
    }
    body.reset();
    release_form_values();
    if (opening != curl_builds().opening) return release_built();
    built.opening = opening;
    curl_builds().built = std::move(built);
}

void CurlCommandJob::drop() {
    release_built();
    // Cancelled (a later opening, its tab closed, a reset): nobody waits for it. Otherwise
    // what it read belongs to a store a rebuild replaced: it is built again for the new one.
    if (cancelled() || opening != curl_builds().opening || !request_of_tab(tab_serial)) {
        release_form_values();
        return;
    }
    start_build(opening, std::move(plan), std::move(body), std::move(form_values), tab_serial,
                true);
}

}  // namespace

std::optional<std::string> curl_command_start(const Request& request) {
    // A build under way for an earlier opening is dropped once it ends.
    jobs_cancel(JobKind::CurlCommand);
    CurlCommandBuilds& b = curl_builds();
    b.built.reset();
    ++b.opening;
    const std::int64_t serial = tab_serial_of(request);
    const SendContext context = active_send_context();
    // A form's large values are left to the build, off the frame.
    CurlCommandPlan plan = plan_request_curl_command(request, context, serial != 0);
    if (plan.form_later) {
        // Its large values as the tab's saves share them (copied here only when the request
        // changed since they were made).
        start_build(b.opening, std::move(plan), nullptr, tab_form_values(serial, request), serial,
                    true);
        return std::nullopt;
    }
    if (!plan.body_data || serial == 0 || request.body.text.size() < CURL_OFF_FRAME_BYTES) {
        return finish_request_curl_command(std::move(plan), request.body.text, context.environment);
    }
    // The tab's shared copy of its body (copied here only when it changed since the tab's last
    // save).
    start_build(b.opening, std::move(plan), tab_body_text(serial, request), {}, serial, true);
    return std::nullopt;
}

std::uint64_t curl_command_opening() {
    return curl_builds().opening;
}

bool curl_command_pending() {
    return !jobs_of(JobKind::CurlCommand).empty() || curl_builds().built.has_value();
}

std::optional<BuiltCurlCommand> curl_command_take(std::uint64_t opening) {
    CurlCommandBuilds& b = curl_builds();
    if (!b.built || b.built->opening != opening) return std::nullopt;
    return std::exchange(b.built, std::nullopt);
}

void curl_command_forget() {
    jobs_stop_kind(JobKind::CurlCommand);
    curl_builds().built.reset();
}

}  // namespace tf
