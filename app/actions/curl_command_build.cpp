#include "app/actions/curl_command_build.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "app/actions/request_send.h"
#include "app/actions/tab_body_texts.h"
#include "app/http/curl_command.h"
#include "base/large_pages.h"
#include "base/text.h"
#include "base/worker_thread.h"

namespace tf {

namespace {

// A text-type body from this size on has its command built off the frame.
constexpr std::size_t CURL_OFF_FRAME_BYTES = std::size_t(1) << 20;
constexpr const char* CURL_THREAD_NAME = "curl-command";
// The user waits for it, as for a request being opened.
constexpr int CURL_NICENESS_STEP = 5;

struct CurlCommandJob {
    // Set at the start, then the thread's alone until `done`.
    CurlCommandPlan plan;
    std::shared_ptr<const std::string> body;
    // Only the variables a lookup can return (enabled, with a value), in their order: the
    // thread reads no record of the program.
    std::optional<Environment> environment;
    void (*wake)() = nullptr;

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;                       // under `mutex`
    std::optional<BuiltCurlCommand> result;  // under `mutex`
};

struct CurlCommandJobs {
    std::shared_ptr<CurlCommandJob> job;  // the latest asked for, until taken
    void (*wake)() = nullptr;
};

CurlCommandJobs& curl_jobs() {
    static CurlCommandJobs j;
    return j;
}

// Detached: nothing waits for it but a reset (for `done`).
void curl_command_thread(std::shared_ptr<CurlCommandJob> j) {
    thread_give_way(CURL_THREAD_NAME, CURL_NICENESS_STEP);
    BuiltCurlCommand built;
    built.text = finish_request_curl_command(std::move(j->plan), *j->body,
                                             j->environment ? &*j->environment : nullptr);
    // The area's copy has room to type into: a letter typed (and put back) moves no text.
    reserve_in_large_pages(built.copy, text_edit_capacity(built.text.size()));
    built.copy.assign(built.text);
    built.copy_index = line_index_build(built.copy);
    j->body.reset();
    void (*wake)() = nullptr;
    {
        std::lock_guard lock(j->mutex);
        j->result = std::move(built);
        j->done = true;
        wake = j->wake;
    }
    j->ended.notify_all();
    if (wake) wake();
}

std::optional<Environment> lookup_copy(const Environment* env) {
    if (!env) return std::nullopt;
    Environment copy;
    for (const EnvironmentVariableField& v : env->variables) {
        if (!v.disabled && !trim(v.value).empty()) copy.variables.push_back(v);
    }
    return copy;
}

}  // namespace

std::optional<std::string> curl_command_start(const Request& request) {
    curl_jobs().job.reset();
    const std::int64_t serial = tab_serial_of(request);
    const SendContext context = active_send_context();
    CurlCommandPlan plan = plan_request_curl_command(request, context);
    if (!plan.body_data || serial == 0 || request.body.text.size() < CURL_OFF_FRAME_BYTES) {
        return finish_request_curl_command(std::move(plan), request.body.text, context.environment);
    }
    auto j = std::make_shared<CurlCommandJob>();
    j->plan = std::move(plan);
    // The tab's shared copy of its body (copied here only when it changed since the tab's last
    // save).
    j->body = tab_body_text(serial, request);
    j->environment = lookup_copy(context.environment);
    j->wake = curl_jobs().wake;
    curl_jobs().job = j;
    std::thread(curl_command_thread, std::move(j)).detach();
    return std::nullopt;
}

bool curl_command_pending() {
    return curl_jobs().job != nullptr;
}

std::optional<BuiltCurlCommand> curl_command_take() {
    std::shared_ptr<CurlCommandJob>& j = curl_jobs().job;
    if (!j) return std::nullopt;
    std::optional<BuiltCurlCommand> out;
    {
        std::lock_guard lock(j->mutex);
        if (!j->done) return std::nullopt;
        out = std::move(j->result);
    }
    j.reset();
    return out;
}

void curl_command_set_wake(void (*wake)()) {
    curl_jobs().wake = wake;
}

void curl_command_forget() {
    std::shared_ptr<CurlCommandJob> j = std::move(curl_jobs().job);
    if (!j) return;
    std::unique_lock lock(j->mutex);
    j->ended.wait(lock, [&j] { return j->done; });
}

}  // namespace tf
