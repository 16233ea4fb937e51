#include "app/actions/curl_command_build.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "app/actions/jobs.h"
#include "app/actions/request_send.h"
#include "app/actions/store_read_point.h"
#include "app/actions/tab_body_texts.h"
#include "app/http/curl_command.h"
#include "app/http/variables.h"
#include "app/store/repository.h"
#include "base/background_release.h"
#include "base/large_pages.h"
#include "base/text.h"

namespace tf {

namespace {

// A text-type body from this size on has its command built off the frame.
constexpr std::size_t CURL_OFF_FRAME_BYTES = std::size_t(1) << 20;
// A body naming more variables than this has every variable a lookup can return copied.
constexpr std::size_t NAMES_COPIED_BY_NAME = 4096;

using PlaceholderNames = std::optional<std::unordered_set<std::string_view>>;

// The names the placeholders of `body` use (views into it), or nothing when they are too many
// to pick the variables by. The scan is the one resolving makes.
PlaceholderNames placeholder_names(std::string_view body) {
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

// Only the variables of `env` resolving a body of the placeholders `names` can return, in
// their order.
Environment lookup_copy(const Environment& env, const PlaceholderNames& names) {
    Environment copy;
    for (const EnvironmentVariableField& v : env.variables) {
        if (v.disabled || trim(v.value).empty()) continue;
        if (names && !names->contains(trim(v.variable))) continue;
        copy.variables.push_back(v);
    }
    return copy;
}

// The same from the records, on the frame: none for a body without a placeholder.
std::optional<Environment> lookup_copy(const Environment* env, std::string_view body) {
    if (!env) return std::nullopt;
    const PlaceholderNames names = placeholder_names(body);
    if (names && names->empty()) return std::nullopt;
    return lookup_copy(*env, names);
}

// Set at the start, then the thread's alone until its work has ended (the store's connection
// under `connection_mutex`).
class CurlCommandJob final : public Job {
public:
    CurlCommandPlan plan;
    std::shared_ptr<const std::string> body;
    std::int64_t tab_serial = 0;
    // The selected environment, when the store holds it as the records do once the writes
    // handed over at the opening have committed: read there (`read_point`) by the thread,
    // only when the body names a variable, so that the frame neither scans the body nor
    // passes over a million variables.
    Ulid stored_environment;
    std::shared_ptr<StoreReadPoint> read_point;
    // Otherwise, or once read: only the variables a lookup can return (enabled, with a value)
    // and the body's placeholders name, in their order. The thread reads no record of the
    // program.
    std::optional<Environment> environment;
    // The store's copy could not be read: taken, the command is built again from the records'.
    bool environment_unread = false;
    BuiltCurlCommand built;  // what the thread made

    void run() override {
        if (read_point && !read_stored_environment()) {
            environment_unread = true;
            return;
        }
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
    void cancelled_now() override {
        if (read_point) read_point->cancel();
    }
    // A rebuild replaces the store file: no connection stays on it (the command is dropped,
    // as what it read belongs to the replaced store).
    void release_store() override {
        if (!read_point) return;
        read_point->release();
        const std::lock_guard hold(connection_mutex);
        connection_released = true;
    }

private:
    std::mutex connection_mutex;
    bool connection_released = false;  // under `connection_mutex`

    bool read_stored_environment();
};

// The variables the body names, from the store where the read point is (none read for a body
// without a placeholder); false when they could not be read.
bool CurlCommandJob::read_stored_environment() {
    const PlaceholderNames names = placeholder_names(*body);
    if (names && names->empty()) {
        read_point->cancel();
        return true;
    }
    if (read_point->wait() != StoreReadPoint::Stage::Begun) return false;
    std::optional<Environment> stored;
    {
        const std::lock_guard hold(connection_mutex);
        DbPtr connection = read_point->take_connection();
        if (connection_released || !connection) return false;
        if (store_read_environment(connection.get(), stored_environment, stored) !=
                Result_Code::Ok ||
            !stored)
            return false;
    }
    environment = lookup_copy(*stored, names);
    return true;
}

struct CurlCommandJobs {
    JobId job = 0;                          // the latest asked for, while it runs
    std::optional<BuiltCurlCommand> built;  // its command, until taken
};

CurlCommandJobs& curl_jobs() {
    static CurlCommandJobs j;
    return j;
}

void CurlCommandJob::take() {
    if (environment_unread) {
        // The command of the same request and body, the variables copied from the records now.
        auto j = std::make_unique<CurlCommandJob>();
        j->plan = std::move(plan);
        j->body = std::move(body);
        j->tab_serial = tab_serial;
        j->environment = lookup_copy(active_send_context().environment, *j->body);
        curl_jobs().job = job_start(JobKind::CurlCommand, std::move(j), tab_serial);
        return;
    }
    curl_jobs().job = 0;
    curl_jobs().built = std::move(built);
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
    j->tab_serial = serial;
    JobStore store = JobStore::None;
    if (const Environment* env = context.environment; env && store_in_step(env->row_position)) {
        j->stored_environment = env->id;
        j->read_point = store_read_point();
        store = JobStore::Reads;
    } else {
        j->environment = lookup_copy(context.environment, request.body.text);
    }
    curl_jobs().job = job_start(JobKind::CurlCommand, std::move(j), serial, store);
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
