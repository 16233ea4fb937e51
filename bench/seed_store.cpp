// Writes the data folder of a heavy start: 10,000 requests in nested collections and 20 open
// request tabs with 100 KB bodies each, through the program's own store and session code.
//
//   bench_seed_store DATA_HOME [BODY_KB [NAME_MB]]   (the XDG_DATA_HOME the program is then
//                                          started with; bodies of 100 KB unless given; with
//                                          NAME_MB the first top-level collection's name is
//                                          that many MiB long)
//
// Also prints the time of persist_session with those 20 tabs: the first save, the median of a
// save after a tab switch (every frame that switches tabs pays it), after one body was
// edited, and the shutdown save.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/session_save.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tabs.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "bench/bench_tree.h"

int main(int argc, char** argv) {
    using namespace tf;
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: bench_seed_store DATA_HOME [BODY_KB [NAME_MB]]\n");
        return 2;
    }
    const std::size_t body_bytes = argc >= 3 ? std::strtoul(argv[2], nullptr, 10) * 1000 : 100'000;
    const std::size_t name_bytes = argc == 4 ? std::strtoul(argv[3], nullptr, 10) << 20 : 0;
    setenv("XDG_DATA_HOME", argv[1], 1);
    load_workspaces();  // creates the store with its default workspace
    if (!state.records.store_loaded) {
        std::fprintf(stderr, "bench_seed_store: the store did not open\n");
        return 1;
    }
    std::vector<Workspace> tree = make_tree(10'000);
    if (name_bytes > 0) {
        std::string& name = tree[0].collections[0]->name;
        const std::string word = "Long name ";
        name.clear();
        while (name.size() < name_bytes) name += word;
        name.resize(name_bytes);
    }
    state.records.workspaces.push_back(std::move(tree[0]));
    state.records.active_workspace_index =
        static_cast<std::int64_t>(state.records.workspaces.size()) - 1;
    save_workspaces();

    // JSON bodies of the size asked for.
    std::string body = "[";
    for (int i = 0; body.size() < body_bytes; ++i) {
        body += "{\"id\": " + std::to_string(i) + ", \"name\": \"item " + std::to_string(i) +
                "\", \"tags\": [\"a\", \"b\"]},\n";
    }
    body += "{}]";
    for (int i = 0; i < 20; ++i) {
        new_request_tab();
        Request& r = *state.tabs.back().request;
        r.name = "Tab " + std::to_string(i);
        r.url = "http://127.0.0.1:8080/items/" + std::to_string(i);
        r.body.type = BodyType::JSON;
        r.body.text = body;
        touch_tab_mru(state.tabs.back().serial);
    }
    state.active_tab_index = 19;
    session_save_arm();
    auto time_ms = [](auto&& body) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // The first save writes every tab; a tab switch then moves only the active tab and the
    // order; an edit changes one tab's body.
    const double first = time_ms([] { persist_session(); });
    std::vector<double> switches;
    std::vector<double> edits;
    for (int i = 0; i < 7; ++i) {
        switches.push_back(time_ms([i] {
            state.active_tab_index = i;
            touch_tab_mru(state.tabs[static_cast<std::size_t>(i)].serial);
            persist_session();
        }));
        edits.push_back(time_ms([i] {
            Request& r = *state.tabs[static_cast<std::size_t>(i)].request;
            r.body.text[r.body.text.size() / 2] = static_cast<char>('a' + i);
            persist_session();
        }));
    }
    const double shutdown = time_ms([] { persist_session(SessionWrite::Complete); });
    tabs_reset();
    records_reset();
    std::printf(
        "seeded %s: 10000 requests, 20 tabs of %zu bytes; persist_session: first %.1f ms, "
        "tab switch %.1f ms, one body edited %.1f ms, shutdown %.1f ms\n",
        argv[1], body.size(), first, median(switches), median(edits), shutdown);
    return 0;
}
