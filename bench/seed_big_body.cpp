// Writes the data folder that bench/run big_body opens: the default workspace with one
// collection "Bodies" holding the request "text" (a Text body of 50 MB in lines of about 100
// characters) and the request "json" (a JSON body of the same size and line length: an array
// of objects, one a line).
//
//   bench_seed_big_body DATA_HOME [MEGABYTES [TABS]]   (the XDG_DATA_HOME the program is then
//                                                        started with; 50 MB when not given)
//   bench_seed_big_body DATA_HOME MEGABYTES TABS closed
//   bench_seed_big_body DATA_HOME MEGABYTES legacy
//
// The requests' addresses are http://127.0.0.1/NAME, or TF_BENCH_SEND_URL/NAME when that is set
// (bench/run big_body sends them to a loopback server of its own).
//
// With TF_BENCH_FORMS=1 "Bodies" also holds the request "form" (a URL-encoded body of one row
// whose value is {{k1}}, 40 MB of text and {{k2}}) and the request "multipart" (the same value
// as a multipart text part), and the workspace the environment "Huge" of 1,000,000 variables
// k0, k1, ... (values v0, v1, ...), selected.
//
// Prints the ids of the requests, one "name=id" a line. With TABS (bench/run quit), "Bodies"
// holds TABS Text requests "text 1", "text 2", ... of that size instead, each open in a tab of
// the saved session (the first one active), as a quit leaves them: the next start reopens
// them; with "closed" after TABS the requests are stored and no tab is open (a person opens
// them from the sidebar). With "legacy" it writes no store but the collections.json of an older
// release, which the program imports at its start: a collection "Imported" holding the request
// "imported" with the Text body.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/session_save.h"
#include "app/actions/session_schedule.h"
#include "app/actions/session_startup.h"
#include "app/actions/tabs.h"
#include "app/actions/workspaces_load.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"
#include "app/store/store.h"

namespace {

using namespace tf;

// Lines of 99 characters and a line feed, numbered so that no two are alike.
std::string text_body(std::size_t bytes) {
    std::string out;
    out.reserve(bytes + 128);
    char line[128];
    for (long n = 1; out.size() < bytes; ++n) {
        const int len = std::snprintf(line, sizeof line,
                                      "line %08ld: the quick brown fox jumps over the lazy dog, "
                                      "then rests a while by the river bank",
                                      n);
        out.append(line, static_cast<std::size_t>(len));
        out.append(99 - std::min<std::size_t>(99, static_cast<std::size_t>(len)), '.');
        out += '\n';
    }
    return out;
}

// An array of objects, one a line of about 100 characters: keys, strings, numbers, literals.
std::string json_body(std::size_t bytes) {
    std::string out = "[\n";
    out.reserve(bytes + 256);
    char line[160];
    for (long n = 1; out.size() < bytes; ++n) {
        const int len = std::snprintf(
            line, sizeof line,
            "  {\"id\": %ld, \"name\": \"item %08ld\", \"price\": %ld.%02ld, \"ok\": %s, "
            "\"tags\": [\"a\", \"b\\n\"], \"note\": null},\n",
            n, n, n % 1000, n % 100, n % 2 ? "true" : "false");
        out.append(line, static_cast<std::size_t>(len));
    }
    out += "  {\"id\": 0}\n]\n";
    return out;
}

// A form value of `bytes` between two placeholders: one line, blanks and punctuation that the
// URL-encoded body escapes.
std::string form_value(std::size_t bytes) {
    std::string out = "{{k1}}";
    std::string text = text_body(bytes);
    for (char& ch : text) {
        if (ch == '\n') ch = ' ';
    }
    out += text;
    out += "{{k2}}";
    return out;
}

std::unique_ptr<Environment> huge_environment() {
    auto e = std::make_unique<Environment>();
    e->id = ulid_generate();
    e->name = "Huge";
    std::vector<EnvironmentVariableField> rows;
    rows.reserve(1'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        rows.push_back({i + 1, "k" + std::to_string(i), "v" + std::to_string(i), false});
    e->variables.assign(std::move(rows));
    return e;
}

// The data folder's collections.json of an older release (its last layout) with the request
// "imported": a Text body of `bytes` (its lines' ends escaped, nothing else needs it).
int write_legacy(const std::string& data_home, std::size_t bytes) {
    const std::filesystem::path folder = std::filesystem::path(data_home) / "tallowfern";
    std::filesystem::create_directories(folder);
    std::string text;
    for (const char ch : text_body(bytes)) {
        if (ch == '\n') {
            text += "\\n";
        } else {
            text += ch;
        }
    }
    std::ofstream out(folder / "collections.json", std::ios::binary);
    out << "{\"schema_version\": 3, \"active_workspace_id\": 1, \"workspaces\": [{\"id\": 1, "
           "\"name\": \"Home\", \"collections\": [{\"id\": 4, \"name\": \"Imported\", "
           "\"requests\": [{\"id\": 10, \"name\": \"imported\", \"method\": \"POST\", "
           "\"url\": \"http://127.0.0.1/imported\", \"collection_id\": 4, \"body\": {\"type\": 1, "
           "\"text\": \""
        << text
        << "\", \"structured\": [], \"file\": \"\"}}], \"children\": []}], "
           "\"environments\": []}]}";
    out.close();
    if (!out) {
        std::fprintf(stderr, "bench_seed_big_body: collections.json was not written\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr,
                     "usage: bench_seed_big_body DATA_HOME [MEGABYTES [TABS [closed]|legacy]]\n");
        return 2;
    }
    const std::size_t megabytes = argc >= 3 ? std::strtoul(argv[2], nullptr, 10) : 50;
    if (argc == 4 && std::strcmp(argv[3], "legacy") == 0)
        return write_legacy(argv[1], megabytes << 20);
    const std::size_t tabs = argc >= 4 ? std::strtoul(argv[3], nullptr, 10) : 0;
    const bool closed = argc == 5 && std::strcmp(argv[4], "closed") == 0;
    setenv("XDG_DATA_HOME", argv[1], 1);
    load_workspaces();  // creates the store with its default workspace
    if (!state.records.store_loaded || state.records.workspaces.empty()) {
        std::fprintf(stderr, "bench_seed_big_body: the store did not open\n");
        return 1;
    }
    Workspace& ws = state.records.workspaces[0];
    const char* send_url = std::getenv("TF_BENCH_SEND_URL");
    const std::string base = send_url && *send_url ? send_url : "http://127.0.0.1";
    auto c = std::make_unique<Collection>();
    c->id = ulid_generate();
    c->name = "Bodies";
    std::vector<std::string> names = {"text", "json"};
    if (tabs > 0) {
        names.clear();
        for (std::size_t i = 1; i <= tabs; ++i) names.push_back("text " + std::to_string(i));
    }
    for (const std::string& name : names) {
        Request q;
        q.id = ulid_generate();
        q.name = name;
        q.method = HttpMethod::Post;
        q.url = base + "/" + name.substr(0, 4);
        q.collection = c.get();
        const bool json = name == "json";
        q.body.type = json ? BodyType::JSON : BodyType::Text;
        q.body.text = json ? json_body(megabytes << 20) : text_body(megabytes << 20);
        c->requests.push_back(std::move(q));
    }
    const char* forms = std::getenv("TF_BENCH_FORMS");
    if (tabs == 0 && forms && std::strcmp(forms, "1") == 0) {
        const std::string value = form_value(std::size_t(40) << 20);
        for (const char* name : {"form", "multipart"}) {
            Request q;
            q.id = ulid_generate();
            q.name = name;
            q.method = HttpMethod::Post;
            q.url = base + "/" + name;
            q.collection = c.get();
            q.body.type = name[0] == 'f' ? BodyType::X_WWW_Form_Urlencoded : BodyType::Form;
            q.body.structured.push_back({1, "data", value, {}, false, false, ""});
            c->requests.push_back(std::move(q));
        }
        ws.environments.push_back(huge_environment());
        ws.selected_environment_id = ws.environments.back()->id;
    }
    ws.collections.push_back(std::move(c));

    sqlite3* db = state.records.store.get();
    if (!store_save(db, state.records.workspaces, ws.id)) {
        std::fprintf(stderr, "bench_seed_big_body: the tree was not saved\n");
        return 1;
    }
    if (!store_write_collection_contents(db, *ws.collections.back())) {
        std::fprintf(stderr, "bench_seed_big_body: contents were not saved\n");
        return 1;
    }
    const Collection& b = *ws.collections.back();
    for (const Request& q : b.requests)
        std::printf("%s=%s\n", q.name.c_str(), ulid_encode(q.id).c_str());
    if (tabs > 0 && !closed) {
        // Each request open in a tab, as saved, and the session written as a quit writes it.
        for (const Request& q : b.requests) {
            Request& tab = new_request_tab();
            copy_request_data(tab, q);
            tab.id = q.id;
            tab.collection = q.collection;
            tab.modification_hash = hash_request(tab);
            tab.is_modified = false;
            state.mru.push_back(state.tabs.back().serial);
        }
        state.active_tab_index = 0;
        session_save_arm();
        persist_session(SessionWrite::Complete);
        if (!session_load_stored().document) {
            std::fprintf(stderr, "bench_seed_big_body: the session was not saved\n");
            return 1;
        }
    }
    records_reset();
    return 0;
}
