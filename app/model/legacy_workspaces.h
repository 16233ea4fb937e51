// The legacy collections.json of older releases, read and brought up to date: its four
// layouts (schema versions 0 to 3), the text-to-text steps between them, and the reading of
// the version 3 text into records.
//
// Identifiers across the migration chain: legacy files hold record ids as JSON integers,
// which become the numeric value of the 128-bit id. Versions 0 and 1 have no workspace; the
// 1 to 2 step makes one with a fresh ULID and writes the version 2 text with the store's
// record writers, which write ids as 26-character ULID text. The version 3 reader takes an
// id in either form, a JSON integer or ULID text, so a collection whose legacy id was 7
// keeps the id of value 7 whichever way it came, and the new workspace keeps its ULID.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/records.h"

namespace tf {

enum class WorkspacesSchemaVersion : std::int64_t { V0 = 0, V1 = 1, V2 = 2, V3 = 3 };

// The schema version of a legacy text: an array root is V0; an object root must carry an
// integer "schema_version". False when neither holds (or the text is no JSON).
bool detect_workspaces_schema_version(std::string_view text, std::int64_t& version);
// Brings the text up to version 3. False when a step fails or the version is outside 0-3.
bool run_workspaces_schema_migrations(std::string_view text, std::int64_t version,
                                      std::string& out);
bool migrate_collections_schema_0_to_1(std::string_view text, std::string& out);
bool migrate_collections_schema_1_to_2(std::string_view text, std::string& out);
bool migrate_workspaces_schema_2_to_3(std::string_view text, std::string& out);

// The version 3 text as records: "schema_version" an integer, "active_workspace_id" an id,
// each element of "workspaces" through the legacy workspace reader. False with `error` set
// at the first element or member that does not fit.
bool read_workspaces_file(std::string_view text, std::vector<Workspace>& workspaces,
                          Ulid& active_id, std::string& error);

// Moves the path of a multipart file row from its value into its file paths, through the
// whole subtree.
void update_collections_form_fields(Collection& collection);

// A workspace named "Personal Workspace" in the current language, with a fresh id.
Workspace create_default_workspace();

}  // namespace tf
