/*
 * Fills the global workspace list from the local store and, when the store loads but is empty,
 * from a legacy JSON file. The import passes the file along as text: its schema version is
 * detected, one migration step after another raises it to version 3, and only then is it parsed
 * into workspaces. Those are saved to the store before the file is renamed, so a failed save
 * leaves the file in place. If the import yields nothing, a default workspace is created and
 * saved.
 */
#include "app/model/workspaces_load.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "app/model/app_state.h"
#include "app/model/config.h"
#include "app/model/i18n.h"
#include "app/model/lifecycle.h"
#include "app/model/record_json.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "base/json.h"
#include "base/log.h"

namespace tf {

namespace {

constexpr std::string_view LEGACY_FILE_NAME = "collections.json";

// Missing is kept apart from Failed because having no legacy file is the normal case and is not
// logged.
enum class ReadOutcome { Ok, Missing, Failed };

ReadOutcome read_whole_file(const std::string& path, std::string& out, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (errno == ENOENT) return ReadOutcome::Missing;
        error = std::strerror(errno);
        return ReadOutcome::Failed;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, &std::fclose);
    out.clear();
    char buf[64 * 1024];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart. After
    // an error `out` may hold part of the file.
    if (std::ferror(f)) {
        error = std::strerror(errno);
        return ReadOutcome::Failed;
    }
    return ReadOutcome::Ok;
}

std::int64_t index_of_workspace(Ulid id) {
    for (std::size_t i = 0; i < state.workspaces.size(); ++i) {
        if (state.workspaces[i].id == id) return static_cast<std::int64_t>(i);
    }
    return -1;
}

// A record id of a legacy text: a JSON integer is the id's numeric value (a negative one
// the zero id); 26-character ULID text is what the 1 to 2 step writes.
std::optional<Ulid> legacy_id(const JsonValue& v) {
    if (v.is_int()) return v.integer < 0 ? Ulid{} : Ulid(static_cast<unsigned __int128>(v.integer));
    if (v.is_string()) {
        const Ulid id = ulid_decode(v.string);
        // Text that decodes to the zero id is refused, unless it spells that id with 26 zeros.
        if (!id.is_zero() || v.string == std::string(26, '0')) return id;
    }
    return std::nullopt;
}

// Parses a legacy file: an object whose "schema_version", when present, is an integer.
bool parse_legacy_document(std::string_view text, JsonValue& doc, std::string& error) {
    JsonError err;
    if (!json_parse(text, doc, err)) {
        error = err.message();
        return false;
    }
    if (!doc.is_object()) {
        error = "the file is not an object";
        return false;
    }
    if (const JsonValue* v = doc.find("schema_version"); v && !v->is_null() && !v->is_int()) {
        error = "\"schema_version\" is not an integer";
        return false;
    }
    return true;
}

// The version 1 text as records: "schema_version" an integer, each element of "collections"
// through the legacy collection reader.
bool read_collections_file(std::string_view text, std::vector<std::unique_ptr<Collection>>& out,
                           std::string& error) {
    JsonValue doc;
    if (!parse_legacy_document(text, doc, error)) return false;
    if (const JsonValue* v = doc.find("collections"); v && !v->is_null()) {
        if (!v->is_array()) {
            error = "\"collections\" is not an array";
            return false;
        }
        LegacyIds ids;
        for (const JsonValue& e : v->elements) {
            std::unique_ptr<Collection> c;
            if (std::optional<std::string> e_err = collection_unmarshaller(e, c, ids)) {
                error = std::move(*e_err);
                return false;
            }
            // The reader can report no error and still produce no collection; such an element is
            // left out.
            if (c) out.push_back(std::move(c));
        }
    }
    return true;
}

}  // namespace

// Appends to `workspaces`, and leaves `active_id` alone when the member is absent or null, so
// callers pass an empty list and a zero id. After a failure the list may hold the elements read so
// far. Whether the active id names one of the workspaces is left to the caller.
bool read_workspaces_file(std::string_view text, std::vector<Workspace>& workspaces,
                          Ulid& active_id, std::string& error) {
    JsonValue doc;
    if (!parse_legacy_document(text, doc, error)) return false;
    if (const JsonValue* v = doc.find("active_workspace_id"); v && !v->is_null()) {
        std::optional<Ulid> id = legacy_id(*v);
        if (!id) {
            error = "\"active_workspace_id\" is not an id";
            return false;
        }
        active_id = *id;
    }
    if (const JsonValue* v = doc.find("workspaces"); v && !v->is_null()) {
        if (!v->is_array()) {
            error = "\"workspaces\" is not an array";
            return false;
        }
        LegacyIds ids;
        for (const JsonValue& e : v->elements) {
            Workspace w;
            if (std::optional<std::string> e_err = workspace_unmarshaller(e, w, ids)) {
                error = std::move(*e_err);
                return false;
            }
            workspaces.push_back(std::move(w));
        }
    }
    return true;
}

// Creates the workspace in memory only; saving it is up to the caller. The name is fixed here in
// the current language and does not follow a later change.
Workspace create_default_workspace() {
    Workspace w;
    w.id = ulid_generate();
    w.name = std::string(i18n_get("Personal Workspace"));
    return w;
}

void load_workspaces() {
    for (Workspace& w : state.workspaces) destroy_workspace(w);
    state.workspaces.clear();
    if (!ensure_store_open()) return;

    std::vector<Workspace> loaded;
    Ulid active_id;
    // A failed load is not treated as an empty store: neither the import nor the saving of a
    // default runs. The list stays empty, and ensure_workspace_for_run can fill it.
    if (!state.store || !store_load(state.store, loaded, active_id)) {
        log(LogLevel::Error, "Failed to load workspaces from the local store");
        return;
    }
    if (!loaded.empty()) {
        state.workspaces = std::move(loaded);
        if (std::int64_t i = index_of_workspace(active_id); i >= 0)
            state.active_workspace_index = i;
        return;
    }
    migrate_legacy_collections_json();
    // Still empty when there was no legacy file, when its import failed before the list was set,
    // or when it held no workspaces.
    if (state.workspaces.empty()) {
        state.workspaces.push_back(create_default_workspace());
        state.active_workspace_index = 0;
        save_workspaces();
    }
}

// Expects the store to be open and state.workspaces to be empty, as load_workspaces leaves them,
// since the list is assigned over. A return before that assignment changes neither the list nor
// the file.
void migrate_legacy_collections_json() {
    const std::optional<std::string> path = get_config_path(LEGACY_FILE_NAME);
    if (!path) return;
    std::string text;
    std::string error;
    switch (read_whole_file(*path, text, error)) {
        case ReadOutcome::Missing:
            return;
        case ReadOutcome::Failed:
            log(LogLevel::Error, "Failed to read legacy collections.json:", error);
            return;
        case ReadOutcome::Ok:
            break;
    }
    std::int64_t version = 0;
    if (!detect_workspaces_schema_version(text, version)) {
        log(LogLevel::Error, "Failed to detect legacy workspaces schema version");
        return;
    }
    std::string v3;
    if (!run_workspaces_schema_migrations(text, version, v3)) return;

    std::vector<Workspace> workspaces;
    Ulid active_id;
    if (!read_workspaces_file(v3, workspaces, active_id, error)) {
        log(LogLevel::Error, "Failed to parse legacy workspaces:", error);
        return;
    }
    state.workspaces = std::move(workspaces);
    if (std::int64_t i = index_of_workspace(active_id); i >= 0) state.active_workspace_index = i;

    // Asked for after the list and index are set. Without an active workspace the zero id is
    // saved.
    const Workspace* active = active_workspace();
    if (!store_save(state.store, state.workspaces, active ? active->id : Ulid{})) {
        // The imported workspaces stay for this run; the file keeps its name and is read
        // again next time.
        log(LogLevel::Error, "Failed to migrate legacy collections.json into the local store");
        return;
    }
    for (Workspace& w : state.workspaces) {
        for (auto& c : w.collections) store_write_collection_contents(state.store, *c);
    }

    // The rename takes the file out of later imports: "collections.json" becomes
    // "collections.json.imported". It comes last, so until the store holds the workspaces the file
    // can still be found.
    const std::string imported = *path + ".imported";
    if (std::rename(path->c_str(), imported.c_str()) == 0) {
        logf(LogLevel::Info,
             "Migrated legacy collections.json into the local store (renamed to %s)", imported);
    } else {
        log(LogLevel::Warning,
            "Migrated collections.json into the store but failed to rename it; it may re-import "
            "next launch:",
            std::strerror(errno));
    }
}

// A bare array is version 0, the one form without a version number; an object must carry an
// integer, so {"schema_version":2} gives 2 and a missing or null member fails. The range is
// checked by run_workspaces_schema_migrations.
bool detect_workspaces_schema_version(std::string_view text, std::int64_t& version) {
    JsonValue doc;
    JsonError err;
    if (!json_parse(text, doc, err)) return false;
    if (doc.is_array()) {
        version = static_cast<std::int64_t>(WorkspacesSchemaVersion::V0);
        return true;
    }
    if (!doc.is_object()) return false;
    const JsonValue* v = doc.find("schema_version");
    if (!v || !v->is_int()) return false;
    version = v->integer;
    return true;
}

// Each pass raises the text by one version, so version 1 goes through the 1 to 2 and 2 to 3 steps,
// and version 3 is copied unchanged. `out` is written only when every step succeeded.
bool run_workspaces_schema_migrations(std::string_view text, std::int64_t version,
                                      std::string& out) {
    if (version < 0 || version > 3) return false;
    std::string current(text);
    while (version < 3) {
        std::string next;
        bool ok = false;
        switch (version) {
            case 0:
                ok = migrate_collections_schema_0_to_1(current, next);
                break;
            case 1:
                ok = migrate_collections_schema_1_to_2(current, next);
                break;
            case 2:
                ok = migrate_workspaces_schema_2_to_3(current, next);
                break;
        }
        if (!ok) return false;
        current = std::move(next);
        ++version;
    }
    out = std::move(current);
    return true;
}

bool migrate_collections_schema_0_to_1(std::string_view text, std::string& out) {
    JsonValue doc;
    JsonError err;
    JsonReadOptions options;
    options.numbers_as_floats = true;
    // The parsed document only proves that the text is a valid array; it is then dropped. "[]"
    // becomes {"schema_version":1,"collections":[]} with a line break before the last brace.
    if (!json_parse(text, doc, err, options) || !doc.is_array()) return false;
    // The file's text is wrapped byte for byte, comments and all; the line break keeps a
    // trailing line comment from swallowing the closing brace.
    out = "{\"schema_version\":1,\"collections\":";
    out += text;
    out += "\n}";
    return true;
}

// Goes through records rather than editing the JSON, since all collections move into one new
// workspace. The old file form fields are converted on those records before they are written out.
bool migrate_collections_schema_1_to_2(std::string_view text, std::string& out) {
    std::vector<std::unique_ptr<Collection>> collections;
    std::string error;
    if (!read_collections_file(text, collections, error)) {
        log(LogLevel::Error,
            "Failed to unmarshal collections data during migration from v1 to v2:", error);
        return false;
    }
    for (auto& c : collections) update_collections_form_fields(*c);

    Workspace w;
    w.id = ulid_generate();
    w.name = std::string(i18n_get("Personal Workspace"));
    w.collections = std::move(collections);

    out.clear();
    JsonWriter jw(out);
    jw.begin_object();
    jw.key("schema_version").integer(2);
    // The sole workspace is also the active one, so the lookup by id after the import can find it.
    jw.key("active_workspace_id").string(ulid_encode(w.id));
    jw.key("workspaces").begin_array();
    workspace_marshaller(jw, w);
    jw.end_array();
    jw.end_object();
    return true;
}

// Edits the parsed document in place, so members it does not touch are carried along. Elements of
// an unexpected shape are skipped, not refused.
bool migrate_workspaces_schema_2_to_3(std::string_view text, std::string& out) {
    JsonValue doc;
    JsonError err;
    if (!json_parse(text, doc, err)) {
        log(LogLevel::Error,
            "Failed to parse workspaces during migration from v2 to v3:", err.message());
        return false;
    }
    if (!doc.is_object()) return false;
    if (JsonValue* workspaces = doc.find("workspaces"); workspaces && workspaces->is_array()) {
        for (JsonValue& w : workspaces->elements) {
            if (!w.is_object()) continue;
            JsonValue* envs = w.find("environments");
            if (!envs || !envs->is_array()) continue;
            for (JsonValue& e : envs->elements) {
                if (!e.is_object()) continue;
                JsonValue* vars = e.find("variables");
                if (!vars || !vars->is_array()) continue;
                for (JsonValue& var : vars->elements) {
                    if (!var.is_object()) continue;
                    const JsonValue* enabled = var.find("enabled");
                    // Only an explicit false disables a variable; a missing or non-boolean
                    // "enabled" gives "disabled": false. The flag is read before the removal,
                    // which ends the life of the value `enabled` points to.
                    const bool disabled = enabled && enabled->is_bool() && !enabled->boolean;
                    var.remove("enabled");
                    var.set("disabled", JsonValue::make_bool(disabled));
                }
            }
        }
    }
    doc.set("schema_version", JsonValue::make_int(3));
    out = json_write(doc);
    return true;
}

// Walks the tree with its own stack instead of recursion, so deep nesting does not use up the call
// stack.
void update_collections_form_fields(Collection& root) {
    std::vector<Collection*> pending{&root};
    while (!pending.empty()) {
        Collection* c = pending.back();
        pending.pop_back();
        for (Request& r : c->requests) {
            if (r.body.type != BodyType::Form) continue;
            for (FormField& f : r.body.structured) {
                // A file field with value "/tmp/a.png" ends with that path in file_paths and an
                // empty value. Empty values are skipped, so a second run changes nothing.
                if (!f.is_file || f.value.empty()) continue;
                f.file_paths.push_back(f.value);
                f.value.clear();
            }
        }
        // Children after their parent; the order among them does not matter here.
        for (Collection* k = c->first.get(); k; k = k->next.get()) pending.push_back(k);
    }
}

// Returns true only when it had to add the default, which tells the caller that the list did not
// come from the store. Nothing is saved here.
bool ensure_workspace_for_run() {
    if (!state.workspaces.empty()) return false;
    log(LogLevel::Error,
        "No workspace could be loaded from the local store; working on an unsaved default "
        "workspace for this run");
    state.workspaces.push_back(create_default_workspace());
    state.active_workspace_index = 0;
    return true;
}

}  // namespace tf
