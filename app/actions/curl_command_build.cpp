#include "app/actions/curl_command_build.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "app/actions/jobs.h"
#include "app/actions/request_send.h"
#include "app/actions/tab_body_texts.h"
#include "app/http/curl_command.h"
#include "app/http/variables.h"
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
    CurlCommandPlan plan;
    std::shared_ptr<const std::string> body;
    // Only the variables a lookup can return (enabled, with a value) and the body's
    // placeholders name, in their order: the thread reads no record of the program.
    std::optional<Environment> environment;
    BuiltCurlCommand built;  // what the thread made

    void run() override {
        built.text = finish_request_curl_command(std::move(plan), *body,
                                                 environment ? &*environment : nullptr);
        // The area's copy has room to type into: a letter typed (and put back) moves no text.
        reserve_in_large_pages(built.copy, text_edit_capacity(built.text.size()));
        built.copy.assign(built.text);
        built.copy_index = line_index_build(built.copy);
        body.reset();
    }
    void take() override;
    // An earlier opening's command, or one for a tab closed meanwhile: let go off the frame.
    void drop() override {
        const std::uint64_t bytes = built.text.capacity() + built.copy.capacity();
        release_in_background_value(std::move(built), bytes);
    }
};

struct CurlCommandJobs {
    JobId job = 0;                          // the latest asked for, while it runs
    std::optional<BuiltCurlCommand> built;  // its command, until taken
};

CurlCommandJobs& curl_jobs() {
    static CurlCommandJobs j;
    return j;
}

void CurlCommandJob::take() {
    curl_jobs().job = 0;
    curl_jobs().built = std::move(built);
}

// A body naming more variables than this has every variable a lookup can return copied.
constexpr std::size_t NAMES_COPIED_BY_NAME = 4096;

// The names the placeholders of `body` use (views into it), or nothing when they are too many
// to pick the variables by. The scan is the one resolving makes.
std::optional<std::unordered_set<std::string_view>> placeholder_names(std::string_view body) {
    std::unordered_set<std::string_view> names;
    std::size_t from = 0;
    for (;;) {
        const std::size_t open = body.find("{{", from);
        if (open == std::string_view::npos) break;
        const std::optional<Placeholder> p = next_placeholder(body, open);
        if (!p) break;
        names.insert(p->name);
        if (names.size() > NAMES_COPIED_BY_NAME) return std::nullopt;
        from = p->end;
    }
    return names;
}

// Only the variables resolving `body` can return, in their order: none for a body without a
// placeholder, so that a selected environment of a million variables is not copied on the
// frame for a body that names two of them.
std::optional<Environment> lookup_copy(const Environment* env, std::string_view body) {
    if (!env) return std::nullopt;
    const std::optional<std::unordered_set<std::string_view>> names = placeholder_names(body);
    if (names && names->empty()) return std::nullopt;
    Environment copy;
    for (const EnvironmentVariableField& v : env->variables) {
        if (v.disabled || trim(v.value).empty()) continue;
        if (names && !names->contains(trim(v.variable))) continue;
        copy.variables.push_back(v);
    }
    return copy;
}

}  // namespace

std::optional<std::string> curl_command_start(const Request& request) {
    // A build under way for an earlier request is dropped once it ends.
    job_cancel(std::exchange(curl_jobs().job, 0));
    curl_jobs().built.reset();
    const std::int64_t serial = tab_serial_of(request);
    const SendContext context = active_send_context();
    CurlCommandPlan plan = plan_request_curl_command(request, context);
    if (!plan.body_data || serial == 0 || request.body.text.size() < CURL_OFF_FRAME_BYTES) {
        return finish_request_curl_command(std::move(plan), request.body.text, context.environment);
    }
    auto j = std::make_unique<CurlCommandJob>();
    j->plan = std::move(plan);
    // The tab's shared copy of its body (copied here only when it changed since the tab's last
    // save).
    j->body = tab_body_text(serial, request);
    j->environment = lookup_copy(context.environment, request.body.text);
    curl_jobs().job = job_start(JobKind::CurlCommand, std::move(j), serial);
    return std::nullopt;
}

bool curl_command_pending() {
    const CurlCommandJobs& j = curl_jobs();
    return (j.job != 0 && job_live(j.job)) || j.built.has_value();
}

std::optional<BuiltCurlCommand> curl_command_take() {
    return std::exchange(curl_jobs().built, std::nullopt);
}

void curl_command_forget() {
    job_cancel(std::exchange(curl_jobs().job, 0));
    jobs_stop_kind(JobKind::CurlCommand);
    curl_jobs().built.reset();
}

}  // namespace tf
