// The hash of a row of the tree's tables, the same whether it is made from the values a save
// binds or from a row the store holds: a save compares the two to write only the rows that
// differ.
#pragma once

#include <sqlite3.h>
#include <xxhash.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "app/store/sqlite_addons.h"

namespace tf {

// Every row of the four tree tables, columns in the order a save binds them.
enum TreeTable { TreeWorkspaces, TreeCollections, TreeRequests, TreeEnvironments, TREE_TABLES };
inline constexpr std::string_view SELECT_TREE_ROWS[TREE_TABLES] = {
    "SELECT id,name,selected_environment_id,position FROM workspaces",
    "SELECT id,workspace_id,parent_id,name,position,auth_json,description FROM collections",
    "SELECT id,collection_id,name,method,url,position,description FROM requests",
    "SELECT id,workspace_id,name,position,content_json FROM environments",
};

// Values in, one at a time, each tagged with its kind; digest() gives the hash and starts the
// next row.
class RowHash {
public:
    RowHash& text(std::string_view t) {
        bytes_ += 't';
        append(static_cast<std::uint64_t>(t.size()));
        bytes_.append(t);
        return *this;
    }
    RowHash& integer(std::int64_t v) {
        bytes_ += 'i';
        append(static_cast<std::uint64_t>(v));
        return *this;
    }
    RowHash& null() {
        bytes_ += 'n';
        return *this;
    }
    std::uint64_t digest() {
        const std::uint64_t h = XXH3_64bits(bytes_.data(), bytes_.size());
        bytes_.clear();
        return h;
    }

    // The values a save binds, in order; then the digest.
    std::uint64_t row_of(Params params) {
        for (const Statement_Param& p : params) {
            if (const auto* t = std::get_if<std::string_view>(&p.value)) {
                text(*t);
            } else if (const auto* i = std::get_if<std::int32_t>(&p.value)) {
                integer(*i);
            } else if (const auto* l = std::get_if<std::int64_t>(&p.value)) {
                integer(*l);
            } else {
                null();
            }
        }
        return digest();
    }

    // Every column of the statement's current row, in order; then the digest.
    std::uint64_t row_of(sqlite3_stmt* stmt) {
        const int columns = sqlite3_column_count(stmt);
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    integer(sqlite3_column_int64(stmt, c));
                    break;
                case SQLITE_NULL:
                    null();
                    break;
                default:
                    text(std::string_view(
                        reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                        static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
            }
        }
        return digest();
    }

private:
    void append(std::uint64_t v) { bytes_.append(reinterpret_cast<const char*>(&v), sizeof v); }
    std::string bytes_;
};

}  // namespace tf
