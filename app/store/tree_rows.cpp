// The rows a write of the tree carries, made from the records: one record's row as a full save
// writes it, the parts of an environment's document that one edit changes, and the rows of a
// full save (app/store/tree_write applies them).
#include "app/store/tree_write.h"

#include <string>
#include <vector>

#include "app/model/record_json.h"
#include "base/json.h"

namespace tf {

namespace {

using Kind = TreeRow::Kind;

// A collection without a parent gets the text of a default Ulid, not NULL, though the column would
// allow it.
std::string parent_text(const Collection& c) {
    return ulid_encode(c.parent ? c.parent->id : Ulid());
}

}  // namespace

TreeRow tree_row_of(const Workspace& ws, std::int32_t position) {
    TreeRow r;
    r.kind = Kind::Workspace;
    r.id = ulid_encode(ws.id);
    r.name = ws.name;
    r.selected = ulid_encode(ws.selected_environment_id);
    r.position = position;
    return r;
}

TreeRow tree_row_of(const Collection& c, Ulid workspace_id, std::int32_t position) {
    TreeRow r;
    r.kind = Kind::Collection;
    r.id = ulid_encode(c.id);
    r.workspace = ulid_encode(workspace_id);
    r.parent = parent_text(c);
    r.name = c.name;
    r.position = position;
    // The record is const here but still notes the position its row was given, as
    // place_collection_row and the requests and environments do.
    c.row_position = position;
    // An authorization that could not be read is written back as it was stored.
    r.auth_json = c.unread_auth && c.unread_auth->as_read == c.auth ? c.unread_auth->json
                                                                    : marshal_authorization(c.auth);
    r.description = c.description;
    return r;
}

// Changes only where a row already made stands; its name, authorization and description stay as
// they were when it was made.
void place_collection_row(TreeRow& row, const Collection& c, Ulid workspace_id,
                          std::int32_t position) {
    row.workspace = ulid_encode(workspace_id);
    row.parent = parent_text(c);
    row.position = position;
    c.row_position = position;
}

TreeRow tree_row_of(const Request& q, Ulid collection_id, std::int32_t position) {
    TreeRow r;
    r.kind = Kind::Request;
    r.id = ulid_encode(q.id);
    r.parent = ulid_encode(collection_id);
    r.name = q.name;
    r.method = static_cast<std::int32_t>(q.method);
    r.url = q.url;
    r.position = position;
    q.row_position = position;
    r.description = q.description;
    return r;
}

// The document is not made here: the row takes a copy of the environment, and environment_json_of
// turns that into JSON when the row is written. Later edits of the record therefore do not reach
// this write. A new field of the stored document must be copied here too, or it is lost on saving.
TreeRow tree_row_of(const Environment& e, Ulid workspace_id, std::int32_t position) {
    TreeRow r;
    r.kind = Kind::Environment;
    r.id = ulid_encode(e.id);
    r.workspace = ulid_encode(workspace_id);
    r.name = e.name;
    r.position = position;
    e.row_position = position;
    auto copy = std::make_shared<Environment>();
    copy->id = e.id;
    copy->name = e.name;
    copy->variables = e.variables;
    r.environment = std::move(copy);
    return r;
}

TreeRow environment_name_row(const Environment& e) {
    TreeRow r;
    r.kind = Kind::EnvironmentName;
    r.id = ulid_encode(e.id);
    r.name = e.name;
    // The name goes in two forms: plain for the name column, and as a quoted, escaped JSON string
    // for json(?2) in the document.
    JsonWriter(r.content_json).string(e.name);
    return r;
}

// `index` must be a valid place in the list. Index 2 becomes the path $.variables[2], and the
// write changes it only if the variable stored there has the same id.
TreeRow variable_set_row(const Environment& e, std::size_t index) {
    TreeRow r;
    r.kind = Kind::VariableSet;
    r.id = ulid_encode(e.id);
    r.position = static_cast<std::int32_t>(index);
    r.variable = e.variables[index];
    r.content_json = marshal_environment_variable(r.variable);
    return r;
}

// Called once the variable is in the list, which must not be empty: the last place is size() - 1,
// so 2 for three variables.
TreeRow variable_append_row(const Environment& e) {
    TreeRow r;
    r.kind = Kind::VariableAppend;
    r.id = ulid_encode(e.id);
    r.position = static_cast<std::int32_t>(e.variables.size() - 1);
    r.variable = e.variables.back();
    r.content_json = marshal_environment_variable(r.variable);
    return r;
}

// `index` is the place the variable had before its removal, where the stored document still holds
// it. The list of `e` is not read, so it may have been changed already.
TreeRow variable_remove_row(const Environment& e, std::size_t index,
                            const EnvironmentVariableField& removed) {
    TreeRow r;
    r.kind = Kind::VariableRemove;
    r.id = ulid_encode(e.id);
    r.position = static_cast<std::int32_t>(index);
    r.variable.id = removed.id;
    return r;
}

// Lists each workspace, then its collections depth first, each followed by its requests, and then
// its environments. Since replace_all deletes stored rows that are not listed, a record left out
// here is removed from the store.
TreeWrite tree_write_of_everything(const std::vector<Workspace>& workspaces, Ulid active_id,
                                   const ContentAliases* aliases) {
    TreeWrite w;
    w.replace_all = true;
    w.active_workspace_id = ulid_encode(active_id);
    std::vector<std::pair<const Collection*, std::int32_t>> stack;
    for (std::size_t i = 0; i < workspaces.size(); ++i) {
        const Workspace& ws = workspaces[i];
        w.rows.push_back(tree_row_of(ws, static_cast<std::int32_t>(i)));
        // Pushed from last to first, so that they are popped in order: of A and B, A comes out
        // first and its whole subtree is written before B.
        for (std::size_t k = ws.collections.size(); k-- > 0;)
            stack.push_back({ws.collections[k].get(), static_cast<std::int32_t>(k)});
        while (!stack.empty()) {
            const auto [c, position] = stack.back();
            stack.pop_back();
            w.rows.push_back(tree_row_of(*c, ws.id, position));
            for (std::size_t k = 0; k < c->requests.size(); ++k)
                w.rows.push_back(tree_row_of(c->requests[k], c->id, static_cast<std::int32_t>(k)));
            // The children form a singly linked list, which cannot be walked backwards, so they
            // are gathered first.
            std::vector<const Collection*> children;
            for (const Collection* k = c->first.get(); k; k = k->next.get()) children.push_back(k);
            for (std::size_t k = children.size(); k-- > 0;)
                stack.push_back({children[k], static_cast<std::int32_t>(k)});
        }
        std::int32_t position = 0;
        for (const auto& env : ws.environments)
            w.rows.push_back(tree_row_of(*env, ws.id, position++));
        // Environments that could not be read are numbered on after the others: behind three read
        // ones, the first gets position 3. They carry their stored text and no environment, so
        // that text is written back unchanged.
        for (const UnreadEnvironmentRow& row : ws.unread_environments) {
            TreeRow r;
            r.kind = Kind::Environment;
            r.id = row.id;
            r.workspace = ulid_encode(ws.id);
            r.name = row.name;
            r.position = position++;
            r.content_json = row.content_json;
            w.rows.push_back(std::move(r));
        }
    }
    // Each alias has the content row under the old id copied to the new one. That step runs before
    // the prune of the same write, which deletes content rows without a request.
    if (aliases) {
        for (const auto& [id, old_text] : *aliases)
            w.content_aliases.push_back({ulid_encode(id), old_text});
    }
    return w;
}

}  // namespace tf
