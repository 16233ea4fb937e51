// Edits of one stored environment's variables made together, in one statement: each change of
// a variable (set, appended) rewrites the whole stored document of its environment, which for
// a million variables takes seconds, so a run of such edits waiting to be written (a burst of
// keystrokes in the environment's tab) reads and writes the document once for all of them.
// Used by the tree's writes (app/store/tree_write).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/store/result_codes.h"
#include "app/store/sqlite_addons.h"
#include "app/store/tree_write.h"

namespace tf {

// The most variable changes one statement makes.
inline constexpr std::size_t VARIABLE_EDITS_AT_ONCE = 16;

// The changes of one statement: each variable at its place in the document (a later edit of a
// variable replaces the earlier one), appended ones last, in order.
struct VariableEdits {
    std::string environment_id;
    struct Change {
        std::int32_t position = 0;  // in the document's list of variables
        std::int64_t variable_id = 0;
        bool appended = false;
        std::string json;  // the variable as the program writes it
    };
    std::vector<Change> changes;
};

// Whether `row` may be made together with other edits of its environment.
bool variable_edit_joins(const TreeRow& row);

// Folds the leading rows of `run` (rows that variable_edit_joins, of one environment, in the
// order they were noted) into `out`; returns how many it took: at least one, fewer than all
// when the statement is full or a row changes a place that an earlier one gave another
// variable.
std::size_t fold_variable_edits(std::span<const TreeRow* const> run, VariableEdits& out);

// Makes the changes through `db` (in the caller's transaction), preparing `statement` on first
// use. `*changed` is false when the document was left as it was: the environment is gone, or
// one of the places holds another variable than its change names (the caller then makes the
// edits one at a time, each telling which).
Result_Code store_apply_variable_edits(sqlite3* db, StmtPtr& statement, const VariableEdits& edits,
                                       bool* changed);

}  // namespace tf
