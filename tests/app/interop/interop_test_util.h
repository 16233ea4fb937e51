// Helpers shared by the import and export tests: fixture paths and lookups in imported trees.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/interop/importer.h"
#include "app/model/records.h"
#include "tests/support/files.h"

namespace tf::test {

// Gives the tests fixture imports, short ways to build expected records, and lookups in an
// imported tree. The lookups walk the child list through children_of, from a collection's first
// child along next, and those that return pointers or references point into the caller's tree,
// which must outlive them. When nothing matches, child and request record a failure and hand back
// an empty record, so a test runs on without a null check.
inline std::string fixture_path(std::string_view name) {
    return std::string(TF_TEST_DATA) + "/" + std::string(name);
}

inline std::string fixture_bytes(std::string_view name) {
    return read_file(fixture_path(name));
}

// An authorization built field by field: auth(AuthType::Token).bearer_token("t").
struct AuthBuilder {
    Authorization a;
    // The implicit conversion lets a chain of setters stand directly in a comparison or a table
    // row that wants an Authorization.
    operator Authorization() const { return a; }  // NOLINT(google-explicit-constructor)
// Each use makes a setter with the same name as the field it fills; it returns the builder so that
// calls can be chained.
#define TF_AUTH_FIELD(name)            \
    AuthBuilder& name(std::string v) { \
        a.name = std::move(v);         \
        return *this;                  \
    }
    TF_AUTH_FIELD(basic_username)
    TF_AUTH_FIELD(basic_password)
    TF_AUTH_FIELD(bearer_token)
    TF_AUTH_FIELD(bearer_prefix)
    TF_AUTH_FIELD(api_key_key)
    TF_AUTH_FIELD(api_key_value)
#undef TF_AUTH_FIELD
    AuthBuilder& api_key_add_to(ApiKeyAddTo to) {
        a.api_key_add_to = to;
        return *this;
    }
};
inline AuthBuilder auth(AuthType type) {
    AuthBuilder b;
    b.a.type = type;
    return b;
}

// A query, header or form row.
template <typename Row>
Row kv_row(std::string key, std::string value, bool disabled = false, std::int64_t id = 0) {
    Row r;
    r.id = id;
    r.key = std::move(key);
    r.value = std::move(value);
    r.disabled = disabled;
    return r;
}

// Imports a fixture through Import Collection's per-file function.
inline CollectionFileImport import_fixture(std::string_view name) {
    return import_collection_file(fixture_path(name));
}

inline std::vector<const Collection*> children_of(const Collection& c) {
    std::vector<const Collection*> out;
    for (const Collection* k = c.first.get(); k; k = k->next.get()) out.push_back(k);
    return out;
}

inline std::vector<std::string> child_names(const Collection& c) {
    std::vector<std::string> out;
    for (const Collection* k : children_of(c)) out.push_back(k->name);
    return out;
}

inline std::vector<std::string> request_names(const Collection& c) {
    std::vector<std::string> out;
    for (const Request& r : c.requests) out.push_back(r.name);
    return out;
}

// The child collection named `name`; fails the test when there is none.
inline const Collection& child(const Collection& c, std::string_view name) {
    for (const Collection* k : children_of(c)) {
        if (k->name == name) return *k;
    }
    ADD_FAILURE() << "no child collection " << name << " in " << c.name;
    // The returned reference needs an object that outlives the call, so the empty one is static.
    static const Collection none;
    return none;
}

inline const Request& request(const Collection& c, std::string_view name) {
    for (const Request& r : c.requests) {
        if (r.name == name) return r;
    }
    ADD_FAILURE() << "no request " << name << " in " << c.name;
    static const Request none;
    return none;
}

// Every collection of the subtree, parents before children.
inline std::vector<const Collection*> all_collections(const Collection& root) {
    std::vector<const Collection*> out{&root};
    // The vector grows while it is walked, so the loop uses an index: push_back may reallocate and
    // would invalidate an iterator. Appending children at the end gives the order level by level.
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (const Collection* k : children_of(*out[i])) out.push_back(k);
    }
    return out;
}

}  // namespace tf::test
