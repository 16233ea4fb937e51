#include "app/store/variable_edits.h"

#include <array>
#include <string_view>

namespace tf {

namespace {

using Kind = TreeRow::Kind;

// The statement's text, made once at compile time from the number of changes it takes:
//   UPDATE environments SET content_json=json_set(content_json,?1,json(?2),...) WHERE id=?E
//   AND (?P IS NULL OR json_extract(content_json,?P)=?I) AND ...
//   AND (?A IS NULL OR NOT EXISTS (SELECT 1 FROM json_tree(content_json,'$.variables')
//        WHERE key='id' AND atom IN (?a1,...)))
// Parameters 1 to 2n: each change's path and value (a NULL path changes nothing); 2n+1: the
// environment; then each change's guard: the path of the id at its place and the id it must
// hold (NULL for an appended one); 4n+2: set when a variable is appended, each appended one
// then named by its id in 4n+3 to 5n+2 (NULL for the others): an appended variable is made
// once, never beside one of its id (only then are the variables walked).
struct EditsSql {
    std::array<char, 4096> text{};
    std::size_t size = 0;

    constexpr void add(std::string_view s) {
        for (char c : s) text[size++] = c;
    }
    constexpr void add_number(std::size_t n) {
        char digits[20]{};
        std::size_t k = 0;
        do {
            digits[k++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0);
        while (k > 0) text[size++] = digits[--k];
    }
    constexpr void add_param(std::size_t n) {
        add("?");
        add_number(n);
    }
};

constexpr EditsSql make_edits_sql() {
    EditsSql s;
    constexpr std::size_t n = VARIABLE_EDITS_AT_ONCE;
    s.add("UPDATE environments SET content_json=json_set(content_json");
    for (std::size_t i = 0; i < n; ++i) {
        s.add(",");
        s.add_param(2 * i + 1);
        s.add(",json(");
        s.add_param(2 * i + 2);
        s.add(")");
    }
    s.add(") WHERE id=");
    s.add_param(2 * n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t path = 2 * n + 2 + 2 * i;
        s.add(" AND (");
        s.add_param(path);
        s.add(" IS NULL OR json_extract(content_json,");
        s.add_param(path);
        s.add(")=");
        s.add_param(path + 1);
        s.add(")");
    }
    s.add(" AND (");
    s.add_param(4 * n + 2);
    s.add(
        " IS NULL OR NOT EXISTS (SELECT 1 FROM json_tree(content_json,'$.variables') WHERE "
        "key='id' AND atom IN (");
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) s.add(",");
        s.add_param(4 * n + 3 + i);
    }
    s.add(")))");
    return s;
}

constexpr EditsSql EDITS_SQL = make_edits_sql();
constexpr std::string_view SET_VARIABLES{EDITS_SQL.text.data(), EDITS_SQL.size};

std::string variable_path(std::int32_t position) {
    return "$.variables[" + std::to_string(position) + "]";
}

}  // namespace

bool variable_edit_joins(const TreeRow& row) {
    return row.kind == Kind::VariableSet || row.kind == Kind::VariableAppend;
}

std::size_t fold_variable_edits(std::span<const TreeRow* const> run, VariableEdits& out) {
    out = VariableEdits{};
    std::size_t taken = 0;
    for (const TreeRow* row : run) {
        if (!variable_edit_joins(*row)) break;
        if (taken == 0) out.environment_id = row->id;
        if (row->id != out.environment_id) break;
        VariableEdits::Change* at = nullptr;
        for (VariableEdits::Change& c : out.changes) {
            if (c.position == row->position) at = &c;
        }
        if (at) {
            // A later edit of the same variable supersedes the earlier one (an appended one
            // stays appended); a place given to another variable cannot be joined.
            if (row->kind == Kind::VariableAppend || at->variable_id != row->variable.id) break;
            at->json = row->content_json;
        } else {
            if (out.changes.size() == VARIABLE_EDITS_AT_ONCE) break;
            out.changes.push_back({row->position, row->variable.id,
                                   row->kind == Kind::VariableAppend, row->content_json});
        }
        ++taken;
    }
    if (taken == 0) {
        // Not an edit that joins: taken alone by the caller.
        return 1;
    }
    return taken;
}

Result_Code store_apply_variable_edits(sqlite3* db, StmtPtr& statement, const VariableEdits& edits,
                                       bool* changed) {
    *changed = false;
    constexpr std::size_t n = VARIABLE_EDITS_AT_ONCE;
    // Changes in place first, then the appended ones in order ('#' is one past the last).
    std::vector<const VariableEdits::Change*> order;
    for (const auto& c : edits.changes) {
        if (!c.appended) order.push_back(&c);
    }
    for (const auto& c : edits.changes) {
        if (c.appended) order.push_back(&c);
    }
    std::vector<std::string> paths(order.size());
    std::vector<std::string> id_paths(order.size());
    std::array<Statement_Param, 5 * n + 2> p{};
    bool appends = false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto at = static_cast<std::int32_t>(i);
        if (i < order.size()) {
            const VariableEdits::Change& c = *order[i];
            paths[i] = c.appended ? "$.variables[#]" : variable_path(c.position);
            p[2 * i] = param_text(2 * at + 1, paths[i]);
            p[2 * i + 1] = param_text(2 * at + 2, c.json);
            p[4 * n + 2 + i] =
                c.appended ? param_i64(4 * n + 3 + at, c.variable_id) : param_null(4 * n + 3 + at);
            if (c.appended) {
                appends = true;
                p[2 * n + 1 + 2 * i] = param_null(2 * n + 2 + 2 * at);
                p[2 * n + 2 + 2 * i] = param_null(2 * n + 3 + 2 * at);
            } else {
                id_paths[i] = paths[i] + ".id";
                p[2 * n + 1 + 2 * i] = param_text(2 * n + 2 + 2 * at, id_paths[i]);
                p[2 * n + 2 + 2 * i] = param_i64(2 * n + 3 + 2 * at, c.variable_id);
            }
        } else {
            p[2 * i] = param_null(2 * at + 1);
            p[2 * i + 1] = param_null(2 * at + 2);
            p[2 * n + 1 + 2 * i] = param_null(2 * n + 2 + 2 * at);
            p[2 * n + 2 + 2 * i] = param_null(2 * n + 3 + 2 * at);
            p[4 * n + 2 + i] = param_null(4 * n + 3 + at);
        }
    }
    p[2 * n] = param_text(2 * n + 1, edits.environment_id);
    p[4 * n + 1] = appends ? param_i64(4 * n + 2, 1) : param_null(4 * n + 2);
    if (!statement) {
        if (Result_Code rc = prepare(db, statement, SET_VARIABLES); rc != Result_Code::Ok)
            return rc;
    }
    const Result_Code rc = rerun(statement.get(), p);
    if (rc == Result_Code::Ok) *changed = sqlite3_changes(db) > 0;
    return rc;
}

}  // namespace tf
