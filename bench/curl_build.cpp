// The cURL command's build of a large body whose placeholders name many variables of a large
// environment: the lookup of each name, timed beside the same build of a body naming none.
//
//   bench_curl_build [RUNS]
//
// An 8 MiB text body, headed by 5,000 placeholders each naming another variable of an
// environment of 60,000, is built off the frame as the "Show cURL command" button builds it:
//   records   the store does not hold the environment as the records do: the frame looks up
//             each name and copies what it resolves to, beside the same body without a
//             placeholder (the frame then looks up nothing);
//   store     the build's thread reads the environment from the store and resolves there,
//             beside the same body naming one variable (the same read, one lookup).
// Prints one line per measurement (medians: the whole build and the click's own frame), the
// store's ratio, and last "lookup: <us>": the frame's time per placeholder looked up.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/curl_command_build.h"
#include "app/actions/jobs.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tabs.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "base/log.h"

namespace {

using namespace tf;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t VARIABLES = 60'000;
constexpr int PLACEHOLDERS = 5'000;
constexpr std::size_t BODY_BYTES = std::size_t(8) << 20;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A body of BODY_BYTES starting with `head`.
std::string body_with(const std::string& head) {
    std::string body = head;
    while (body.size() < BODY_BYTES) body += "a line of text without any placeholder in it\n";
    return body;
}

// The environment of VARIABLES variables, selected in the active workspace.
void add_environment(Workspace& ws) {
    auto env = std::make_unique<Environment>();
    env->id = ulid_generate();
    env->name = "Many";
    for (std::int64_t i = 0; i < VARIABLES; ++i)
        env->variables.push_back(
            {100 + i, "k" + std::to_string(i), "v" + std::to_string(i), false});
    ws.selected_environment_id = env->id;
    ws.environments.push_back(std::move(env));
}

struct Build {
    double whole_ms = 0;  // from the click until the command is taken
    double frame_ms = 0;  // the click's own frame
    std::size_t bytes = 0;
};

// One build of the command of a new request tab holding `body`, as the dialog starts and
// polls it.
Build build_once(const std::string& body) {
    Request& r = new_request_tab();
    r.method = HttpMethod::Post;
    r.url = "http://127.0.0.1:9/";
    r.body.type = BodyType::Text;
    r.body.text = body;
    tab_body_text(tab_serial_of(r), r);
    Build b;
    const auto start = Clock::now();
    const std::optional<std::string> at_once = curl_command_start(r);
    b.frame_ms = ms_since(start);
    if (at_once) {
        std::fprintf(stderr, "the command was built on the frame\n");
        std::exit(1);
    }
    for (;;) {
        jobs_wait_ended(JobKind::CurlCommand, std::chrono::milliseconds(5));
        jobs_poll();
        if (std::optional<BuiltCurlCommand> built = curl_command_take(curl_command_opening())) {
            b.whole_ms = ms_since(start);
            b.bytes = built->text.size();
            break;
        }
    }
    tabs_reset();
    return b;
}

struct Timed {
    double whole_ms = 0;
    double frame_ms = 0;
};

Timed measure(const char* name, const std::string& body, int runs) {
    std::vector<double> wholes, frames;
    for (int i = 0; i < runs; ++i) {
        const Build b = build_once(body);
        wholes.push_back(b.whole_ms);
        frames.push_back(b.frame_ms);
    }
    const Timed t{median(wholes), median(frames)};
    std::printf("%s: %.1f ms (its frame %.2f ms)\n", name, t.whole_ms, t.frame_ms);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    log_set_level(LogLevel::Error);
    std::string head;
    for (int i = 0; i < PLACEHOLDERS; ++i) head += "{{k" + std::to_string(i * 7) + "}}";
    head += "\n";
    const std::string named = body_with(head);
    const std::string none = body_with("");
    const std::string one = body_with("{{k7}}\n");

    // The records alone: no store holds the environment.
    Workspace& ws = state.records.workspaces.emplace_back();
    ws.id = ulid_generate();
    ws.name = "Bench";
    state.records.active_workspace_index = 0;
    add_environment(ws);
    Timed records_none = measure("records, no placeholder", none, runs);
    Timed records_named = measure("records, 5,000 placeholders", named, runs);

    // A store in a scratch data folder holding the environment.
    state = AppState{};
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("tf_bench_curl_build_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    load_workspaces();
    if (!state.records.store_loaded || state.records.workspaces.empty()) return 1;
    state.records.active_workspace_index = 0;
    add_environment(state.records.workspaces[0]);
    save_workspaces();
    Timed store_one = measure("store, one placeholder", one, runs);
    Timed store_named = measure("store, 5,000 placeholders", named, runs);
    store_close();
    std::filesystem::remove_all(dir);

    std::printf("store: %.2f x the build naming one variable\n",
                store_named.whole_ms / store_one.whole_ms);
    std::printf("lookup: %.2f\n",
                (records_named.frame_ms - records_none.frame_ms) * 1000.0 / PLACEHOLDERS);
    return 0;
}
