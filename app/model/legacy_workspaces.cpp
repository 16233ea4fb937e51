/*
 * Brings a legacy text up to version 3 and reads that text into records. Detection yields the
 * version, the migration loop applies one text-to-text step per version, and the reader parses the
 * outcome. The step from 0 to 1 wraps the text, 1 to 2 goes through records, and 2 to 3 edits the
 * JSON tree. Each step parses its input anew, and the first failure ends the chain.
 */
#include "app/model/legacy_workspaces.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/model/i18n.h"
#include "app/model/record_json.h"
#include "base/json.h"
#include "base/log.h"

namespace tf {

namespace {

// A record id of a legacy text: a JSON integer is the id's numeric value (a negative one
// the zero id); 26-character ULID text is what the 1 to 2 step writes.
std::optional<Ulid> legacy_id(const JsonValue& v) {
    if (v.is_int()) return v.integer < 0 ? Ulid{} : Ulid(static_cast<unsigned __int128>(v.integer));
    if (v.is_string()) {
        const Ulid id = ulid_decode(v.string);
        // A zero result counts as a failed decode unless the text is the zero id's own form, 26
        // '0' characters.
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
    // Only the type is checked: null counts as absent, and the integer is not compared with the
    // version the caller expects.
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
            // An element that yields neither an error nor a collection is dropped, because the 1
            // to 2 step dereferences each entry of the list without a check.
            if (c) out.push_back(std::move(c));
        }
    }
    return true;
}

}  // namespace

// The outputs are filled as the reading goes: workspaces are appended to what the vector holds,
// and after a false return `active_id` and the elements before the bad one may already be set.
// Without an "active_workspace_id", or with a null one, `active_id` keeps the caller's value.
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

Workspace create_default_workspace() {
    Workspace w;
    w.id = ulid_generate();
    // The translation is stored as plain text, so a later change of language does not rename the
    // workspace.
    w.name = std::string(i18n_get("Personal Workspace"));
    return w;
}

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
    // The range is not checked here: a "schema_version" of 9 is detected as 9, and
    // run_workspaces_schema_migrations then refuses it.
    version = v->integer;
    return true;
}

// Runs the steps from `version` upwards: a version 1 text goes through 1 to 2 and then 2 to 3,
// while a version 3 text comes back unchanged and unparsed. `out` is written only when every step
// has succeeded.
bool run_workspaces_schema_migrations(std::string_view text, std::int64_t version,
                                      std::string& out) {
    // Without the upper bound a newer version would skip the loop and be returned as if it were
    // version 3.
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
        // Each step reads a view of `current` while it writes `next`, so the two must be separate
        // strings until the step is over.
        current = std::move(next);
        ++version;
    }
    out = std::move(current);
    return true;
}

bool migrate_collections_schema_0_to_1(std::string_view text, std::string& out) {
    JsonValue doc;
    JsonError err;
    // The parsed document serves only to check that the root is an array. The output is built from
    // the text itself, so reading numbers as floats costs the ids no digits.
    JsonReadOptions options;
    options.numbers_as_floats = true;
    if (!json_parse(text, doc, err, options) || !doc.is_array()) return false;
    // The file's text is wrapped byte for byte, comments and all; the line break keeps a
    // trailing line comment from swallowing the closing brace.
    out = "{\"schema_version\":1,\"collections\":";
    out += text;
    out += "\n}";
    return true;
}

bool migrate_collections_schema_1_to_2(std::string_view text, std::string& out) {
    std::vector<std::unique_ptr<Collection>> collections;
    std::string error;
    if (!read_collections_file(text, collections, error)) {
        log(LogLevel::Error,
            "Failed to unmarshal collections data during migration from v1 to v2:", error);
        return false;
    }
    // Done while the collections are still records, before the writer turns them into version 2
    // text; the 2 to 3 step touches only environment variables.
    for (auto& c : collections) update_collections_form_fields(*c);

    Workspace w;
    w.id = ulid_generate();
    w.name = std::string(i18n_get("Personal Workspace"));
    w.collections = std::move(collections);

    out.clear();
    JsonWriter jw(out);
    jw.begin_object();
    jw.key("schema_version").integer(2);
    // The workspace made here is the only one in the file, so it is also the active one.
    jw.key("active_workspace_id").string(ulid_encode(w.id));
    jw.key("workspaces").begin_array();
    workspace_marshaller(jw, w);
    jw.end_array();
    jw.end_object();
    return true;
}

// Turns each environment variable's "enabled" into its opposite, "disabled": {"enabled":false}
// becomes {"disabled":true}, and a missing or non-boolean "enabled" becomes {"disabled":false}.
// The tree is edited in place, so members not named here are carried over.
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
            // Values of an unexpected shape are passed over here and in the loops below rather
            // than failing the step; the workspace reader gets them as they are.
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
                    // Read out before the removal, since `enabled` points into `var`.
                    const bool disabled = enabled && enabled->is_bool() && !enabled->boolean;
                    var.remove("enabled");
                    var.set("disabled", JsonValue::make_bool(disabled));
                }
            }
        }
    }
    // Set even when there are no workspaces to change, so that the text counts as version 3 from
    // here on.
    doc.set("schema_version", JsonValue::make_int(3));
    out = json_write(doc);
    return true;
}

void update_collections_form_fields(Collection& root) {
    // An explicit stack instead of recursion, so deep nesting does not use up the call stack. Only
    // the children of visited nodes are pushed, so the siblings of `root` stay untouched.
    std::vector<Collection*> pending{&root};
    while (!pending.empty()) {
        Collection* c = pending.back();
        pending.pop_back();
        for (Request& r : c->requests) {
            if (r.body.type != BodyType::Form) continue;
            for (FormField& f : r.body.structured) {
                // A file row with the value "/tmp/a.png" ends with that path in `file_paths` and
                // an empty value. The test for an empty value also makes a second run change
                // nothing.
                if (!f.is_file || f.value.empty()) continue;
                f.file_paths.push_back(f.value);
                f.value.clear();
            }
        }
        // Children after their parent; the order among them does not matter here.
        for (Collection* k = c->first.get(); k; k = k->next.get()) pending.push_back(k);
    }
}

}  // namespace tf
