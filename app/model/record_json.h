// The JSON forms of records: the documents stored for request contents, environments and
// collection authorizations, the request documents of the session, and the workspace and
// collection documents of the legacy collections file.
//
// Writing is byte-exact and compact: members in the records' declared order, nothing left
// out for being empty, strings escaped as JsonWriter does (every character above U+00FF as
// \u escapes). Reading copies every text it keeps, so the parsed tree can be freed at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "app/model/records.h"
#include "base/json.h"

namespace tf {

// ---- Writers -------------------------------------------------------------------------

void request_marshaller(JsonWriter& w, const Request& r);
void workspace_marshaller(JsonWriter& w, const Workspace& ws);
// The collection with its whole subtree under "children" (written without recursion).
void collection_marshaller(JsonWriter& w, const Collection& c);
void environment_marshaller(JsonWriter& w, const Environment& e);
void environment_variable_marshaller(JsonWriter& w, const EnvironmentVariableField& v);
void key_value_marshaller(JsonWriter& w, const QueryParam& p);
void key_value_marshaller(JsonWriter& w, const RequestHeader& h);
void form_field_marshaller(JsonWriter& w, const FormField& f);
void path_param_marshaller(JsonWriter& w, const PathParam& p);
void authorization_marshaller(JsonWriter& w, const Authorization& a);

// Whole documents.
std::string marshal_request(const Request& r);
// The same with `body_text` in place of the request's own body text and, for each form row
// whose entry in `form_values` is set, that text in place of the row's value.
std::string marshal_request(
    const Request& r, std::string_view body_text,
    const std::vector<std::shared_ptr<const std::string>>* form_values = nullptr);
std::string marshal_environment(const Environment& e);
// One variable as it stands in its environment's document.
std::string marshal_environment_variable(const EnvironmentVariableField& v);
std::string marshal_authorization(const Authorization& a);
std::string marshal_workspace(const Workspace& ws);

// ---- Readers -------------------------------------------------------------------------

// Parses a stored document with whole numbers as integers.
bool parse_record_json(std::string_view text, JsonValue& out, std::string& error);

// Reads the content members of a request document (description, body, headers, auth,
// query and path parameters). The identity and row data (id, name, method, url) are the
// caller's. Stored path-parameter positions are not trusted: the map keeps each name's
// value with no positions, and the caller, once it has set the URL, rebuilds the positions
// with `request_set_url_and_path_params` (values are kept by name). False with `error` set
// when a required member is missing or of another kind; nothing is then returned.
bool get_request(const JsonValue& content, Collection* collection, Request& out,
                 std::string& error);
// Sets the URL and re-derives the path-parameter positions from it, keeping values by name.
void request_set_url_and_path_params(Request& r, std::string_view url);

// The environment document of a store row; nothing when it is not an object of that shape
// (a "name" that is no string, "variables" that is no array, variables that are not objects
// with string "variable" and "value").
std::optional<Environment> get_environment(const JsonValue& value);

// The authorization document of a collection row, read member by member onto `out`
// (starting from the zero authorization). False with `error` set at the first member whose
// value does not fit, or when the text is not an object; `out` keeps the members read
// before. A "type" or "api_key_add_to" outside its enumeration also fails (and leaves the
// default), so that the caller keeps the stored text.
bool read_collection_auth(std::string_view text, Authorization& out, std::string& error);

// Identifiers already handed out while one legacy file is read, per record kind: a zero
// identifier (negative or missing in the file) or one seen before gets a fresh ULID, so
// that the next save cannot fail on a primary key.
struct LegacyIds {
    std::unordered_set<Ulid> workspaces, collections, requests, environments;
};
// `id` itself when it is not zero and not in `seen`; else a fresh ULID. Notes the result.
Ulid claim_unique_id(std::unordered_set<Ulid>& seen, Ulid id);

// The legacy workspace object. A value that is not an object leaves `out` zero (with a fresh
// id) and is no error. Nothing (no error) on success, else the first error.
std::optional<std::string> workspace_unmarshaller(const JsonValue& value, Workspace& out,
                                                  LegacyIds& ids);
// The legacy collection object; a value that is not an object gives no collection and no
// error.
std::optional<std::string> collection_unmarshaller(const JsonValue& value,
                                                   std::unique_ptr<Collection>& out,
                                                   LegacyIds& ids);
// One collection object with its requests and its whole subtree (read without recursion).
std::unique_ptr<Collection> get_collection(const JsonValue& object, LegacyIds& ids,
                                           std::string& error);

// The method by name, after putting the text into Pascal case ("get", " GET " -> Get).
// Logs "Failed to retrieve request method from config. Defaulting to GET" and gives Get
// when nothing matches.
HttpMethod legacy_method_from_text(std::string_view text);
std::string to_pascal_case(std::string_view text);

}  // namespace tf
