// Duplicating collections and requests against a real store: placement, ids, descriptions,
// and the stored contents the copies open with.
#include "app/actions/collection_copies.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/actions/tree.h"
#include "app/actions/tree_saves.h"
#include "tests/app/actions/actions_store_fixture.h"

namespace tf {
namespace {

using testing::ActionsStoreTest;

class CollectionCopiesTest : public ActionsStoreTest {
protected:
    // A stored request whose content (body and a header) is in the store.
    Request& add_with_content(Collection& c, const std::string& name) {
        Request& r = add_stored(c, name, "http://example.test/" + name);
        r.body.type = BodyType::JSON;
        r.body.text = "{\"from\":\"" + name + "\"}";
        r.headers.push_back({1, "X-Origin", name, false});
        store_write_request_content(state.records.store.get(), r);
        return r;
    }
    // What a tab opened from the stored record shows of its stored content.
    static std::string opened(const Request& stored) {
        const auto tab = load_stored_request_for_tab(state.records.store.get(), stored);
        if (!tab) return "(none)";
        std::string out = tab->name + " " + tab->body.text;
        for (const auto& h : tab->headers) out += " " + h.key + "=" + h.value;
        return out;
    }
};

TEST_F(CollectionCopiesTest, TopLevelCopyGoesLastWithContentsAndDescriptions) {
    Collection* a = add_collection("A");
    a->description = "top notes";
    a->auth.type = AuthType::Token;
    a->auth.bearer_token = "tok";
    Collection* inner = add_collection("inner", a);
    inner->description = "inner notes";
    add_collection("B");
    add_with_content(*a, "r0");
    add_with_content(*inner, "r1");
    save_workspaces();

    Collection* copy = duplicate_collection(*a);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(tree_text(ws()), "A[r0](inner[r1]) B A[r0](inner[r1])");
    EXPECT_EQ(ws().collections.back().get(), copy);
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ(copy->description, "top notes");
    EXPECT_EQ(copy->first->description, "inner notes");
    EXPECT_EQ(copy->auth, a->auth);
    // New ids everywhere, the records linked to their own copies.
    std::set<Ulid> ids{a->id, inner->id, a->requests[0].id, inner->requests[0].id};
    for (Ulid id : {copy->id, copy->first->id, copy->requests[0].id, copy->first->requests[0].id})
        EXPECT_TRUE(ids.insert(id).second);
    EXPECT_EQ(copy->requests[0].collection, copy);
    EXPECT_EQ(copy->first->requests[0].collection, copy->first.get());

    // The copies open with the contents of their originals, also after a reload.
    EXPECT_EQ(opened(copy->requests[0]), "r0 {\"from\":\"r0\"} X-Origin=r0");
    EXPECT_EQ(opened(copy->first->requests[0]), "r1 {\"from\":\"r1\"} X-Origin=r1");
    const Workspace stored = stored_workspace();
    EXPECT_EQ(tree_text(stored), tree_text(ws()));
    EXPECT_EQ(stored.collections.back()->description, "top notes");
    EXPECT_EQ(stored.collections.back()->first->description, "inner notes");
    EXPECT_EQ(opened(stored.collections.back()->first->requests[0]),
              "r1 {\"from\":\"r1\"} X-Origin=r1");
}

TEST_F(CollectionCopiesTest, NestedCopyGoesLastAmongItsSiblingsAndOpensTheParent) {
    Collection* p = add_collection("P");
    Collection* x = add_collection("x", p);
    add_collection("y", p);
    add_with_content(*x, "rx");
    save_workspaces();

    Collection* copy = duplicate_collection(*x);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(tree_text(ws()), "P(x[rx] y x[rx])");
    EXPECT_EQ(p->last, copy);
    EXPECT_EQ(copy->parent, p);
    EXPECT_TRUE(p->is_expanded);
    EXPECT_EQ(tree_text(stored_workspace()), "P(x[rx] y x[rx])");
    EXPECT_EQ(opened(copy->requests[0]), "rx {\"from\":\"rx\"} X-Origin=rx");
}

TEST_F(CollectionCopiesTest, RequestCopyIsAppendedWithItsContent) {
    Collection* c = add_collection("C");
    add_with_content(*c, "r0");
    add_with_content(*c, "r1");
    add_stored(*c, "r2");
    save_workspaces();

    const Ulid source = c->requests[0].id;
    Request* copy = duplicate_collection_request(*c, source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(tree_text(ws()), "C[r0 r1 r2 r0]");
    EXPECT_EQ(copy, &c->requests.back());
    EXPECT_NE(copy->id, source);
    EXPECT_EQ(copy->collection, c);
    EXPECT_EQ(opened(*copy), "r0 {\"from\":\"r0\"} X-Origin=r0");
    EXPECT_EQ(tree_text(stored_workspace()), "C[r0 r1 r2 r0]");

    // A request that is no longer there: nothing happens.
    commits_ = 0;
    EXPECT_EQ(duplicate_collection_request(*c, ulid_generate()), nullptr);
    EXPECT_EQ(tree_text(ws()), "C[r0 r1 r2 r0]");
    EXPECT_EQ(commits_, 0);
}

}  // namespace
}  // namespace tf
