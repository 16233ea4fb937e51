// The start-up load of the workspaces, and the one-time migration of a legacy
// collections.json.
//
// The store is the only home of the workspaces. Older releases kept everything in one JSON
// file, collections.json, in the data folder, in four layouts (schema versions 0 to 3).
// While the store holds no workspace at all, that file is read once, brought up to version
// 3 step by step, turned into records, written into the store and renamed to
// "collections.json.imported". When there is nothing to import a default workspace named
// "Personal Workspace" (translated) is created and saved.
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

// Fills state.workspaces and state.active_workspace_index from the store, importing the
// legacy file or creating the default workspace while the store is empty.
void load_workspaces();

// Reads, migrates, imports and renames collections.json (the store holds no workspace).
void migrate_legacy_collections_json();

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

// Start-up guard: the shell needs at least one workspace. When none could be loaded (store
// unopenable or unreadable, or a server instance active) the run goes on with an in-memory
// default workspace; the store layer then refuses to write over the store for this run.
// Returns true when such a stand-in was made.
bool ensure_workspace_for_run();

}  // namespace tf
