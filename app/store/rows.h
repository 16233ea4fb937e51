// The store's row records, each field named once: a list macro gives every field's type and
// column, and TF_ROW_RECORD makes from it the members and the FIELDS table that
// read_all_rows (app/store/sqlite_addons.h) maps result columns through.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/store/sqlite_addons.h"

namespace tf {

// The type name a field reports in a read error.
template <typename M>
constexpr std::string_view row_type_name() {
    if constexpr (std::is_same_v<M, std::string>) {
        return "string";
    } else {
        static_assert(std::is_same_v<M, std::int64_t>, "add the type's name here");
        return "i64";
    }
}

#define TF_ROW_MEMBER_(type, column) type column{};
#define TF_ROW_FIELD_(type, column) \
    RowField<Self>{#column, row_type_name<type>(), "sqlite:\"" #column "\"", &Self::column},

// struct NAME with the fields LIST(F) gives through F(type, column).
#define TF_ROW_RECORD(NAME, LIST)                                                            \
    struct NAME {                                                                            \
        using Self = NAME;                                                                   \
        LIST(TF_ROW_MEMBER_)                                                                 \
        static constexpr std::string_view TYPE_NAME = #NAME;                                 \
        static constexpr auto FIELDS = std::to_array<RowField<Self>>({LIST(TF_ROW_FIELD_)}); \
    }

#define TF_META_ROW(F)  \
    F(std::string, key) \
    F(std::string, value)
TF_ROW_RECORD(MetaRow, TF_META_ROW);

#define TF_CONTENT_ROW(F) F(std::string, content_json)
TF_ROW_RECORD(ContentRow, TF_CONTENT_ROW);

#define TF_COOKIE_ROW(F) F(std::string, line)
TF_ROW_RECORD(CookieRow, TF_COOKIE_ROW);

#define TF_WORKSPACE_ROW(F)                 \
    F(std::string, id)                      \
    F(std::string, name)                    \
    F(std::string, selected_environment_id) \
    F(std::int64_t, position)
TF_ROW_RECORD(WorkspaceRow, TF_WORKSPACE_ROW);

#define TF_COLLECTION_ROW(F)    \
    F(std::string, id)          \
    F(std::string, parent_id)   \
    F(std::string, name)        \
    F(std::string, description) \
    F(std::int64_t, position)   \
    F(std::string, auth_json)
TF_ROW_RECORD(CollectionRow, TF_COLLECTION_ROW);

// A request's index row (its content row is read on its own).
#define TF_REQUEST_INDEX_ROW(F) \
    F(std::string, id)          \
    F(std::string, name)        \
    F(std::string, description) \
    F(std::int64_t, method)     \
    F(std::string, url)         \
    F(std::int64_t, position)
TF_ROW_RECORD(RequestIndexRow, TF_REQUEST_INDEX_ROW);

// A row's rowid: the requests of a collection are read one row at a time when some rows of
// the table cannot be read.
#define TF_ROWID_ROW(F) F(std::int64_t, rowid)
TF_ROW_RECORD(RowidRow, TF_ROWID_ROW);

// The id and name come along so that a row whose content cannot be read is kept as it is.
#define TF_ENVIRONMENT_ROW(F)    \
    F(std::string, id)           \
    F(std::string, name)         \
    F(std::string, content_json) \
    F(std::int64_t, position)
TF_ROW_RECORD(EnvironmentRow, TF_ENVIRONMENT_ROW);

// ---- Rows read from a table's own tree ----------------------------------------------------
//
// Where a query met damaged pages, a table is read row by row in rowid order without any of
// its indexes (app/store/damaged_reads.h): each row comes with its rowid and, where the usual
// query selects by an owner (the workspace or collection that holds it), that owner's id.

#define TF_WORKSPACE_ROW_AT(F) F(std::int64_t, rowid) TF_WORKSPACE_ROW(F)
TF_ROW_RECORD(WorkspaceRowAt, TF_WORKSPACE_ROW_AT);

#define TF_COLLECTION_ROW_AT(F) F(std::int64_t, rowid) F(std::string, owner) TF_COLLECTION_ROW(F)
TF_ROW_RECORD(CollectionRowAt, TF_COLLECTION_ROW_AT);

#define TF_REQUEST_ROW_AT(F) F(std::int64_t, rowid) F(std::string, owner) TF_REQUEST_INDEX_ROW(F)
TF_ROW_RECORD(RequestRowAt, TF_REQUEST_ROW_AT);

#define TF_ENVIRONMENT_ROW_AT(F) F(std::int64_t, rowid) F(std::string, owner) TF_ENVIRONMENT_ROW(F)
TF_ROW_RECORD(EnvironmentRowAt, TF_ENVIRONMENT_ROW_AT);

// A meta row's key (its value is read by itself, once its key is the one looked for).
#define TF_META_KEY_AT(F) F(std::int64_t, rowid) F(std::string, key)
TF_ROW_RECORD(MetaKeyAt, TF_META_KEY_AT);

// The row of LIST's fields moved out of a row read with its rowid (and owner).
#define TF_MOVE_ROW_FIELD_(type, column) out.column = std::move(in.column);
#define TF_ROW_FROM(NAME, LIST, in_row) \
    [](auto&& in) {                     \
        NAME out;                       \
        LIST(TF_MOVE_ROW_FIELD_)        \
        return out;                     \
    }(in_row)

}  // namespace tf
