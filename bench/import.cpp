// Import of a large Postman collection file into a real store, the way Import Collection
// does it: read, recognise, read the records, build the tree, append it to the active
// workspace and save the tree with every request's content.
//
//   bench_import [RUNS] [FOLDER]
//
// The file holds 5,000 requests in 500 folders. Prints one line per run ("run <i>: <ms>")
// and last the median in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/imports.h"
#include "app/actions/workspaces_load.h"
#include "app/interop/importer.h"
#include "base/file.h"
#include "base/log.h"

namespace {

using namespace tf;

constexpr int FOLDERS = 500;
constexpr int REQUESTS_PER_FOLDER = 10;

// A request as a real collection has it: URL with query and path variables, headers, a JSON
// body, an authorization on some.
std::string request_item(int folder, int i) {
    const std::string n = std::to_string(folder) + "_" + std::to_string(i);
    std::string item = R"({"name":"Request )" + n +
                       R"(","request":{"method":"POST","header":[)"
                       R"({"key":"Content-Type","value":"application/json"},)"
                       R"({"key":"X-Request-Id","value":")" +
                       n + R"(","disabled":true}],)";
    if (i % 3 == 0)
        item +=
            R"("auth":{"type":"bearer","bearer":[{"key":"token","value":"{{token}}","type":"string"}]},)";
    item +=
        R"("body":{"mode":"raw","raw":"{\"id\": )" + std::to_string(i) + R"(, \"name\": \"item )" +
        n +
        R"(\", \"tags\": [\"a\", \"b\"]}","options":{"raw":{"language":"json"}}},)"
        R"("url":{"raw":"https://{{host}}/v1/folders/:folder/items/:item?page=1&limit=50",)"
        R"("protocol":"https","host":["{{host}}"],"path":["v1","folders",":folder","items",":item"],)"
        R"("query":[{"key":"page","value":"1"},{"key":"limit","value":"50"}],)"
        R"("variable":[{"key":"folder","value":")" +
        std::to_string(folder) + R"("},{"key":"item","value":")" + std::to_string(i) +
        R"("}]},)"
        R"("description":"Creates item )" +
        n + R"(."}})";
    return item;
}

std::string generated_collection() {
    std::string out =
        R"({"info":{"name":"Bench","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},"item":[)";
    for (int f = 0; f < FOLDERS; ++f) {
        if (f) out += ',';
        out += R"({"name":"Folder )" + std::to_string(f) + R"(","item":[)";
        for (int i = 0; i < REQUESTS_PER_FOLDER; ++i) {
            if (i) out += ',';
            out += request_item(f, i);
        }
        out += "]}";
    }
    out += "]}";
    return out;
}

// A fresh store in `folder` with one workspace, as after the program's first start there:
// the start-up load finds the store empty and creates and saves the default workspace, and
// marks the store loaded, so that saves may reach it.
bool fresh_store(const std::filesystem::path& folder) {
    std::filesystem::remove_all(folder);
    state = AppState{};
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    load_workspaces();
    return state.records.store_loaded && state.records.workspaces.size() == 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::filesystem::path dir =
        argc > 2 ? std::filesystem::path(argv[2])
                 : std::filesystem::temp_directory_path() / "tf_bench_import";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "bench.postman_collection.json").string();
    if (!file_write_atomic(file, generated_collection())) return 1;
    log_set_level(LogLevel::Error);

    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        if (!fresh_store(dir / "store")) return 1;
        const auto start = std::chrono::steady_clock::now();
        CollectionFileImport imported = import_collection_file(file);
        if (!imported.collection) return 1;
        if (!append_imported_collection(std::move(imported.collection))) return 1;
        const auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        std::printf("run %d: %.1f ms\n", r + 1, ms.back());
        store_close();
        state.records.workspaces.clear();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.1f\n", ms[ms.size() / 2]);
    std::filesystem::remove_all(dir);
    return 0;
}
