/*
 * Converts an environment between its JSON document and the program's records. On the way in, a
 * field reader walks the document and each entry of "values" is turned into one variable; the
 * record is moved into the result only when every field was read, otherwise just the reader's
 * error text is returned. On the way out, a writer appends the same member names to one string,
 * together with the two marks that the format check looks for, so an exported file is recognized
 * again on import.
 */
#include "app/interop/environment.h"

#include "app/interop/json_fields.h"
#include "app/model/ulid.h"
#include "base/random.h"

namespace tf {

bool is_postman_environment(const JsonValue& doc) {
    if (!doc.is_object() || !doc.find("_postman_exported_using")) return false;
    const JsonValue* scope = doc.find("_postman_variable_scope");
    return scope && scope->is_string() && scope->string == "environment";
}

EnvironmentImport import_postman_environment(const JsonValue& doc,
                                             std::vector<std::string>& warnings) {
    EnvironmentImport result;
    FieldReader r(warnings);
    std::string_view name;
    Environment env;
    // The chain stops at the first failing check, and a false from the entry callback counts as
    // such a failure.
    const bool ok = r.require_object(doc) && r.text(doc, "name", name) &&
                    r.object_list(doc, "values", [&](const JsonValue& e) {
                        std::string_view key, value, type;
                        bool enabled_present = false;
                        bool enabled = false;
                        if (!r.text(e, "key", key) || !r.text(e, "value", value) ||
                            !r.text(e, "type", type) || !r.boolean(e, "enabled", enabled)) {
                            return false;
                        }
                        // An absent "enabled" and an explicit false both leave `enabled` false, so
                        // presence is looked up separately: absent gives disabled = false, while a
                        // written false gives disabled = true.
                        enabled_present = json_member(e, "enabled") != nullptr;
                        EnvironmentVariableField v;
                        v.id = random_row_id();
                        v.variable = key;
                        v.value = value;
                        // Files of other tools often have no "enabled": missing means enabled.
                        v.disabled = enabled_present && !enabled;
                        env.variables.push_back(std::move(v));
                        return true;
                    });
    // Variables read before the failure are dropped with `env`.
    if (!ok) {
        result.error = r.error();
        return result;
    }
    env.id = ulid_generate();
    env.name = name;
    result.environment = std::move(env);
    return result;
}

std::string export_environment(const Environment& environment) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("name").string(environment.name);
    w.key("values").begin_array();
    for (const EnvironmentVariableField& v : environment.variables) {
        w.begin_object();
        w.key("key").string(v.variable);
        w.key("value").string(v.value);
        w.key("type").string("default");
        w.key("enabled").boolean(!v.disabled);
        w.end_object();
    }
    w.end_array();
    w.key("_postman_variable_scope").string("environment");
    w.key("_postman_exported_using").string(EXPORTED_USING);
    w.end_object();
    return out;
}

}  // namespace tf
