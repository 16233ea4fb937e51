// libFuzzer target for the legacy collections.json import: schema detection, the migration
// steps from versions 0, 1 and 2, and the version 3 reader, as the start-up import runs them
// (without the store). Besides "no crash, no sanitizer report" it checks what was read:
//  - the collection trees are linked consistently, a request points at no collection or at
//    its own, ids are unique and not zero, and no request reads as modified;
//  - the workspaces written with the record writers (as the 1 to 2 step writes them) read
//    back to the same records, field by field, so a migration step loses nothing the reader
//    had. The one loss by design: a body of type None is written as null, without its text,
//    rows or file path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/model/hash.h"
#include "app/model/legacy_workspaces.h"
#include "app/model/record_json.h"
#include "app/model/records.h"
#include "base/json.h"
#include "base/log.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void check_collection_tree(const tf::Collection& root, std::unordered_set<tf::Ulid>& collections,
                           std::unordered_set<tf::Ulid>& requests) {
    std::vector<const tf::Collection*> pending{&root};
    while (!pending.empty()) {
        const tf::Collection* c = pending.back();
        pending.pop_back();
        check(!c->id.is_zero() && collections.insert(c->id).second);
        for (const tf::Request& r : c->requests) {
            check(!r.id.is_zero() && requests.insert(r.id).second);
            check(r.collection == nullptr || r.collection == c);
            check(r.modification_hash == tf::hash_request(r));
        }
        const tf::Collection* prev = nullptr;
        for (const tf::Collection* k = c->first.get(); k; k = k->next.get()) {
            check(k->parent == c && k->prev == prev);
            prev = k;
            pending.push_back(k);
        }
        check(c->last == prev);
    }
}

bool same_request(const tf::Request& a, const tf::Collection* a_owner, const tf::Request& b,
                  const tf::Collection* b_owner) {
    const bool same_body = a.body.type == b.body.type &&
                           (a.body.type == tf::BodyType::None ||
                            (a.body.text == b.body.text && a.body.structured == b.body.structured &&
                             a.body.binary_path == b.body.binary_path));
    return a.id == b.id && a.name == b.name && a.method == b.method && a.url == b.url &&
           same_body && a.query_params == b.query_params && a.path_params == b.path_params &&
           a.headers == b.headers && a.auth == b.auth && a.description == b.description &&
           (a.collection == a_owner) == (b.collection == b_owner) &&
           (a.collection == nullptr) == (b.collection == nullptr) &&
           b.modification_hash == tf::hash_request(b);
}

// Both trees node by node, children in order.
bool same_collection(const tf::Collection& a_root, const tf::Collection& b_root) {
    std::vector<std::pair<const tf::Collection*, const tf::Collection*>> pending{
        {&a_root, &b_root}};
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        if (a->id != b->id || a->name != b->name || a->auth != b->auth ||
            a->description != b->description || a->requests.size() != b->requests.size())
            return false;
        for (std::size_t i = 0; i < a->requests.size(); ++i) {
            if (!same_request(a->requests[i], a, b->requests[i], b)) return false;
        }
        const tf::Collection* ka = a->first.get();
        const tf::Collection* kb = b->first.get();
        for (; ka && kb; ka = ka->next.get(), kb = kb->next.get()) pending.push_back({ka, kb});
        if (ka || kb) return false;
    }
    return true;
}

bool same_workspace(const tf::Workspace& a, const tf::Workspace& b) {
    if (a.id != b.id || a.name != b.name ||
        a.selected_environment_id != b.selected_environment_id ||
        a.collections.size() != b.collections.size() ||
        a.environments.size() != b.environments.size())
        return false;
    for (std::size_t i = 0; i < a.collections.size(); ++i) {
        if (!same_collection(*a.collections[i], *b.collections[i])) return false;
    }
    for (std::size_t i = 0; i < a.environments.size(); ++i) {
        const tf::Environment& ea = *a.environments[i];
        const tf::Environment& eb = *b.environments[i];
        if (ea.id != eb.id || ea.name != eb.name || ea.variables != eb.variables) return false;
    }
    return true;
}

std::string write_workspaces_file(const std::vector<tf::Workspace>& workspaces,
                                  tf::Ulid active_id) {
    std::string out;
    tf::JsonWriter w(out);
    w.begin_object();
    w.key("schema_version").integer(3);
    w.key("active_workspace_id").string(tf::ulid_encode(active_id));
    w.key("workspaces").begin_array();
    for (const tf::Workspace& ws : workspaces) tf::workspace_marshaller(w, ws);
    w.end_array();
    w.end_object();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The readers warn about every odd value; the fuzzer would spend its time logging.
    tf::log_set_level(tf::LogLevel::Fatal);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::int64_t version = 0;
    if (!tf::detect_workspaces_schema_version(text, version)) return 0;
    std::string v3;
    if (!tf::run_workspaces_schema_migrations(text, version, v3)) return 0;

    std::vector<tf::Workspace> workspaces;
    tf::Ulid active_id;
    std::string error;
    if (!tf::read_workspaces_file(v3, workspaces, active_id, error)) return 0;

    std::unordered_set<tf::Ulid> ids[4];
    for (const tf::Workspace& ws : workspaces) {
        check(!ws.id.is_zero() && ids[0].insert(ws.id).second);
        for (const auto& c : ws.collections) check_collection_tree(*c, ids[1], ids[2]);
        for (const auto& e : ws.environments)
            check(!e->id.is_zero() && ids[3].insert(e->id).second);
    }

    const std::string written = write_workspaces_file(workspaces, active_id);
    std::vector<tf::Workspace> again;
    tf::Ulid again_active;
    check(tf::read_workspaces_file(written, again, again_active, error));
    check(again_active == active_id && again.size() == workspaces.size());
    for (std::size_t i = 0; i < workspaces.size(); ++i)
        check(same_workspace(workspaces[i], again[i]));
    check(write_workspaces_file(again, again_active) == written);
    return 0;
}
