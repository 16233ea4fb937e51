// What the screens change on workspaces and collections outside the tree operations: the
// active workspace, a workspace's selected environment, a collection's description and
// authorization. Each runs on the main thread and saves the workspaces when it changed
// something.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/model/records.h"

namespace tf {

// Makes workspace `index` the active one (nothing for an index outside the workspaces or the
// active one itself).
void switch_workspace(std::int64_t index);

// Makes the environment `id` of `workspace` its selected one (a zero id: none); nothing when
// it is selected already.
void select_environment(Workspace& workspace, Ulid id);

// Replaces `collection`'s description by `text`.
void set_collection_description(Collection& collection, std::string_view text);

// `collection`'s authorization was edited in place (its editor changes the fields it shows).
void collection_auth_edited(Collection& collection);

}  // namespace tf
