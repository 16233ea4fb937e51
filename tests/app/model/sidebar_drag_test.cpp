/*
 * Checks where a dragged sidebar item may land, from the kind of drag, the row under the pointer
 * and the pointer's place in that row's rectangle. The fixture builds a small collection tree, and
 * drag_of makes a drag of each kind from it. The tests first ask sidebar_drop_position for a bare
 * answer, then use sidebar_drag_offer_target, which also records an accepted target in the drag
 * state. The ancestor check is tested on the same tree, since a collection must not be dropped
 * into its own subtree.
 */
#include "app/model/sidebar_drag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "app/model/lifecycle.h"

namespace tf {
namespace {

// A holds B, B holds C; D stands beside A. A holds the requests r1 and r2. Two environments.
class DropFixture : public ::testing::Test {
protected:
    // The tree hangs from a, so b and c are plain pointers into it and must not be used once a is
    // gone. D is a separate root, which gives the tests a collection unrelated to B.
    void SetUp() override {
        a = std::make_unique<Collection>();
        a->name = "A";
        b = link_last_child(*a, std::make_unique<Collection>());
        c = link_last_child(*b, std::make_unique<Collection>());
        d = std::make_unique<Collection>();
        for (int i = 1; i <= 2; ++i) {
            a->requests.emplace_back();
            // Small fixed ids let the tests name a request as Ulid(1) or Ulid(2).
            a->requests.back().id = Ulid(static_cast<unsigned __int128>(i));
            a->requests.back().collection = a.get();
        }
    }

    // The dragged items are fixed: collection B, request r1 or environment e1. Kind None leaves
    // the other fields at their defaults, so it stands for no drag at all.
    SidebarDragState drag_of(SidebarDragKind kind) {
        SidebarDragState s;
        s.kind = kind;
        if (kind == SidebarDragKind::Collection) s.collection = b;
        if (kind == SidebarDragKind::Request) {
            // A dragged request is named by its collection together with its id, not by a pointer
            // to the request.
            s.collection = a.get();
            s.request_id = Ulid(1);
        }
        if (kind == SidebarDragKind::Environment) s.environment = &e1;
        return s;
    }

    std::unique_ptr<Collection> a, d;
    Collection* b = nullptr;
    Collection* c = nullptr;
    // Drags and rows hold the addresses of these members, and the tests tell a row over itself
    // from a row over another by them.
    Environment e1, e2;
};

// Left, top, right, bottom. A pointer at y = 109 is (109 - 100) / 40 = 0.225 of the way down.
constexpr std::array<float, 4> RECT = {10.0f, 100.0f, 210.0f, 140.0f};  // 40 px high
// Pointer heights: t = 0, 0.225, 0.25, 0.275, 0.5, 0.725, 0.75, 0.775, 1.
constexpr float YS[] = {100, 109, 110, 111, 120, 129, 130, 131, 140};

// One letter per pointer height: B(efore), A(fter), I(nto), - (no target).
std::string positions(const SidebarDragState& drag, const SidebarDropRow& row) {
    // The x of 60 lies well inside the rectangle, so the height alone varies along the string. The
    // empty result is tested first because *p needs a value.
    std::string out;
    for (float y : YS) {
        const auto p = sidebar_drop_position(drag, row, RECT, 60.0f, y);
        out += !p                                  ? '-'
               : *p == SidebarDropPosition::Before ? 'B'
               : *p == SidebarDropPosition::After  ? 'A'
                                                   : 'I';
    }
    return out;
}

// Over a collection, a dragged collection goes Before above a quarter of the height and After
// below three quarters; both limits count as Into, so y = 110 and y = 130 give I. A request over a
// request has no Into: it splits at half, and exactly half (y = 120) counts as After. A request
// over a collection is Into at every height.
TEST_F(DropFixture, EachKindOverEachRowKind) {
    const SidebarDropRow row_a{SidebarRowTarget::Collection, a.get(), {}, nullptr};
    const SidebarDropRow row_b{SidebarRowTarget::Collection, b, {}, nullptr};
    const SidebarDropRow row_c{SidebarRowTarget::Collection, c, {}, nullptr};
    const SidebarDropRow row_d{SidebarRowTarget::Collection, d.get(), {}, nullptr};
    const SidebarDropRow row_r1{SidebarRowTarget::Request, a.get(), Ulid(1), nullptr};
    const SidebarDropRow row_r2{SidebarRowTarget::Request, a.get(), Ulid(2), nullptr};
    const SidebarDropRow row_e1{SidebarRowTarget::Environment, nullptr, {}, &e1};
    const SidebarDropRow row_e2{SidebarRowTarget::Environment, nullptr, {}, &e2};
    using K = SidebarDragKind;
    struct Case {
        K kind;
        const SidebarDropRow* row;
        const char* label;
        const char* want;
    } cases[] = {
        {K::None, &row_a, "nothing over a collection", "---------"},
        {K::None, &row_r2, "nothing over a request", "---------"},
        {K::None, &row_e2, "nothing over an environment", "---------"},
        // B is dragged: its parent and an unrelated collection take it; its own subtree not.
        {K::Collection, &row_a, "collection over its parent", "BBIIIIIAA"},
        {K::Collection, &row_d, "collection over another", "BBIIIIIAA"},
        {K::Collection, &row_b, "collection over itself", "---------"},
        {K::Collection, &row_c, "collection over its child", "---------"},
        {K::Collection, &row_r2, "collection over a request", "---------"},
        {K::Collection, &row_e2, "collection over an environment", "---------"},
        {K::Request, &row_a, "request over its own collection", "IIIIIIIII"},
        {K::Request, &row_d, "request over another collection", "IIIIIIIII"},
        {K::Request, &row_r2, "request over another request", "BBBBAAAAA"},
        {K::Request, &row_r1, "request over itself", "BBBBAAAAA"},  // refused by the drop
        {K::Request, &row_e2, "request over an environment", "---------"},
        {K::Environment, &row_e2, "environment over another", "BBBBAAAAA"},
        {K::Environment, &row_e1, "environment over itself", "---------"},
        {K::Environment, &row_a, "environment over a collection", "---------"},
        {K::Environment, &row_r2, "environment over a request", "---------"},
    };
    for (const Case& k : cases) EXPECT_EQ(positions(drag_of(k.kind), *k.row), k.want) << k.label;
}

// A request over another request accepts every height inside the row, so a refusal here comes from
// the pointer or the rectangle, not from the kinds. The edges themselves count as inside.
TEST_F(DropFixture, PointerOnAndOutsideTheEdges) {
    const SidebarDragState drag = drag_of(SidebarDragKind::Request);
    const SidebarDropRow row{SidebarRowTarget::Request, a.get(), Ulid(2), nullptr};
    // Every ordered comparison with NaN is false, so a check written as "refuse if outside" would
    // let it through; these cases pin down that it is refused.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::array<float, 4> rect;
        float x, y;
        bool inside;
    } cases[] = {
        {RECT, 10.0f, 120.0f, true},
        {RECT, 210.0f, 120.0f, true},
        {RECT, 9.99f, 120.0f, false},
        {RECT, 210.01f, 120.0f, false},
        {RECT, 60.0f, 99.99f, false},
        {RECT, 60.0f, 140.01f, false},
        {RECT, 10.0f, 100.0f, true},
        {RECT, 210.0f, 140.0f, true},
        {{10, 100, 210, 100}, 60, 100, false},  // zero height
        {{10, 140, 210, 100}, 60, 120, false},  // upside down
        {{10, 100, 10, 140}, 10, 120, true},    // zero width still holds its edge
        {RECT, nan, 120.0f, false},
        {RECT, 60.0f, nan, false},
        {{nan, 100, 210, 140}, 60, 120, false},
    };
    // The cases carry no label, so the rectangle and pointer are printed to tell them apart.
    for (const Case& k : cases) {
        EXPECT_EQ(sidebar_drop_position(drag, row, k.rect, k.x, k.y).has_value(), k.inside)
            << k.rect[0] << "," << k.rect[1] << "," << k.rect[2] << "," << k.rect[3] << " @ " << k.x
            << "," << k.y;
    }
}

TEST_F(DropFixture, OfferRecordsTheTargetOfTheRowKind) {
    SidebarDragState drag = drag_of(SidebarDragKind::Request);
    // A target left from an earlier row must be cleared when a request row takes over, or the
    // state would name two targets at once. The pointer at 131 is 0.775 down the row, hence After.
    drag.target_collection = d.get();  // from an earlier frame
    ASSERT_TRUE(sidebar_drag_offer_target(
        drag, {SidebarRowTarget::Request, a.get(), Ulid(2), nullptr}, RECT, 60.0f, 131.0f));
    EXPECT_TRUE(drag.has_target);
    EXPECT_EQ(drag.position, SidebarDropPosition::After);
    EXPECT_EQ(drag.target_collection, nullptr);
    EXPECT_EQ(drag.target_request_id, Ulid(2));
    EXPECT_EQ(drag.target_request_collection, a.get());
    EXPECT_EQ(drag.target_rect, RECT);

    // A row that refuses leaves the recorded target alone.
    const SidebarDragState before = drag;
    // The pointer is inside this rectangle, so the refusal is due to the kind: a request cannot
    // land on an environment.
    EXPECT_FALSE(sidebar_drag_offer_target(drag, {SidebarRowTarget::Environment, nullptr, {}, &e2},
                                           {0, 0, 100, 100}, 5.0f, 5.0f));
    EXPECT_EQ(drag.position, before.position);
    EXPECT_EQ(drag.target_request_id, before.target_request_id);
    EXPECT_EQ(drag.target_rect, before.target_rect);

    // The pointer is a quarter of the way down (5 / 20), yet the answer is Into, as for a request
    // at any height of a collection row.
    ASSERT_TRUE(sidebar_drag_offer_target(
        drag, {SidebarRowTarget::Collection, d.get(), {}, nullptr}, {0, 0, 100, 20}, 5.0f, 5.0f));
    EXPECT_EQ(drag.position, SidebarDropPosition::Into);
    EXPECT_EQ(drag.target_collection, d.get());

    // At the top edge t is 0, which gives Before, and the target is recorded in the environment
    // field.
    SidebarDragState env = drag_of(SidebarDragKind::Environment);
    ASSERT_TRUE(sidebar_drag_offer_target(env, {SidebarRowTarget::Environment, nullptr, {}, &e2},
                                          RECT, 60.0f, 100.0f));
    EXPECT_EQ(env.position, SidebarDropPosition::Before);
    EXPECT_EQ(env.target_environment, &e2);
}

// The first argument is the possible ancestor. A over C spans two levels, so looking at the direct
// parent alone would fail. A null first argument is allowed and gives false.
TEST_F(DropFixture, SelfOrAncestor) {
    EXPECT_TRUE(collection_is_self_or_ancestor(b, *b));
    EXPECT_TRUE(collection_is_self_or_ancestor(b, *c));
    EXPECT_TRUE(collection_is_self_or_ancestor(a.get(), *c));
    EXPECT_FALSE(collection_is_self_or_ancestor(c, *b));
    EXPECT_FALSE(collection_is_self_or_ancestor(d.get(), *c));
    EXPECT_FALSE(collection_is_self_or_ancestor(nullptr, *c));
}

}  // namespace
}  // namespace tf
