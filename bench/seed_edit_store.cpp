// Writes the data folder that bench/run edit_gap edits: a first workspace "Default" with a
// small collection, and the active workspace "Big" with
//   "Requests": 200,000 requests in 2,000 folders of 100, each with its content row,
//   "Small": three requests (the one dragged),
//   a collection whose name is 300 MB long, with the request "one", the request "bulky"
//   whose text body is 50 MB long and the request "placeholders" whose URL names 50
//   variables of "Huge",
//   the environments "Huge" (1,000,000 variables) and "Tiny" (one variable).
//
//   bench_seed_edit_store DATA_HOME   (the XDG_DATA_HOME the program is then started with)
//
// Prints the ids the benchmark looks for in the store, one "name=id" a line.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/workspaces_load.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"
#include "app/store/store.h"

namespace {

using namespace tf;

std::unique_ptr<Collection> make_collection(std::string name) {
    auto c = std::make_unique<Collection>();
    c->id = ulid_generate();
    c->name = std::move(name);
    return c;
}

void add_request(Collection& c, std::string name, std::string url) {
    Request q;
    q.id = ulid_generate();
    q.name = std::move(name);
    q.method = HttpMethod::Get;
    q.url = std::move(url);
    q.collection = &c;
    c.requests.push_back(std::move(q));
}

std::unique_ptr<Environment> make_environment(std::string name, int count) {
    auto e = std::make_unique<Environment>();
    e->id = ulid_generate();
    e->name = std::move(name);
    e->variables.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        EnvironmentVariableField f;
        f.id = i + 1;
        f.variable = "k" + std::to_string(i);
        f.value = "v";
        e->variables.push_back(std::move(f));
    }
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_seed_edit_store DATA_HOME\n");
        return 2;
    }
    setenv("XDG_DATA_HOME", argv[1], 1);
    load_workspaces();  // creates the store with its default workspace
    if (!state.records.store_loaded || state.records.workspaces.empty()) {
        std::fprintf(stderr, "bench_seed_edit_store: the store did not open\n");
        return 1;
    }
    Workspace& first = state.records.workspaces[0];
    first.name = "Default";
    first.collections.push_back(make_collection("Elsewhere"));
    add_request(*first.collections.back(), "elsewhere", "http://127.0.0.1/elsewhere");

    Workspace big;
    big.id = ulid_generate();
    big.name = "Big";
    auto requests = make_collection("Requests");
    for (int f = 0; f < 2000; ++f) {
        auto folder = make_collection("Folder " + std::to_string(f));
        for (int i = 0; i < 100; ++i) {
            add_request(*folder, "Request " + std::to_string(i),
                        "http://127.0.0.1/" + std::to_string(f) + "/" + std::to_string(i));
        }
        link_last_child(*requests, std::move(folder));
    }
    big.collections.push_back(std::move(requests));
    auto small = make_collection("Small");
    for (const char* name : {"alpha", "beta", "gamma"})
        add_request(*small, name, std::string("http://127.0.0.1/") + name);
    big.collections.push_back(std::move(small));
    auto named = make_collection(std::string(300u << 20, 'n'));
    add_request(*named, "one", "http://127.0.0.1/one");
    add_request(*named, "bulky", "http://127.0.0.1/bulky");
    named->requests.back().body.type = BodyType::Text;
    named->requests.back().body.text.assign(50u << 20, 'b');
    // Spread over the environment: a lookup that read the variables from the last took
    // longer the earlier the name.
    std::string url = "http://127.0.0.1:9";
    for (int i = 0; i < 50; ++i) url += "/{{k" + std::to_string(i * 20'000) + "}}";
    add_request(*named, "placeholders", url);
    big.collections.push_back(std::move(named));
    big.environments.push_back(make_environment("Huge", 1'000'000));
    big.environments.push_back(make_environment("Tiny", 1));
    state.records.workspaces.push_back(std::move(big));
    state.records.active_workspace_index = 1;

    sqlite3* db = state.records.store.get();
    const Workspace& b = state.records.workspaces[1];
    if (!store_save(db, state.records.workspaces, b.id)) {
        std::fprintf(stderr, "bench_seed_edit_store: the tree was not saved\n");
        return 1;
    }
    for (const Workspace& ws : state.records.workspaces) {
        for (const auto& c : ws.collections) {
            if (!store_write_collection_contents(db, *c)) {
                std::fprintf(stderr, "bench_seed_edit_store: contents were not saved\n");
                return 1;
            }
        }
    }
    std::printf(
        "Big=%s\nHuge=%s\nTiny=%s\nRequests=%s\nSmall=%s\nBulky=%s\n", ulid_encode(b.id).c_str(),
        ulid_encode(b.environments[0]->id).c_str(), ulid_encode(b.environments[1]->id).c_str(),
        ulid_encode(b.collections[0]->id).c_str(), ulid_encode(b.collections[1]->id).c_str(),
        ulid_encode(b.collections[2]->requests[1].id).c_str());
    records_reset();
    return 0;
}
