// The sidebar in the real frame turn with the real text engine and a real store: rows found
// by their ids, clicks and drags, the windowed tree against a full build, filtering, menus.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/actions/app_state.h"
#include "app/actions/creators.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/tree.h"
#include "app/actions/tree_saves.h"
#include "app/model/i18n.h"
#include "app/shell/frame_loop.h"
#include "app/shell/localization.h"
#include "app/store/repository.h"
#include "app/views/record_dialogs.h"
#include "app/views/ui_sidebar.h"
#include "app/views/views_state.h"
#include "base/text.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/text/ui_text.h"
#include "engine/widgets/ui_floating.h"
#include "tests/support/data_folder.h"
#include "tests/support/trees.h"

namespace tf::testing {
namespace {

using quarn::Box;
using quarn::Rect;
using quarn::ui_state;
using quarn::test::DriverText;
using quarn::test::UiDriver;

// Fixture that runs the sidebar against a real store and an off-screen driver. Tests put records
// in ws(), call build() so that rows get their rects, then aim the pointer with at(row(x), t). A
// drag is press_at, drag_to, release in that order, and each of them builds the frames that read
// its input.
class SidebarTest : public DataFolderTest {
protected:
    // The order matters: the base makes the data folder before the store opens in it, and the
    // workspace is added and made active before the driver exists, so the first frame built
    // already has a workspace to draw.
    void SetUp() override {
        DataFolderTest::SetUp();
        // The German catalogue, so that German cases show German even in a test run alone.
        init_localization();
        open_loaded_store();
        state.records.workspaces.emplace_back();
        state.records.workspaces.back().id = ulid_generate();
        state.records.workspaces.back().name = "One";
        state.records.active_workspace_index = 0;
        ui_ = std::make_unique<UiDriver>(quarn::Vec2f{1000, 700}, DriverText::Real);
    }
    // Undoes what a test may leave set outside the fixture, windowing and language, so that the
    // next test starts with the tree windowed and English texts. The driver goes before the base
    // tears down the data folder.
    void TearDown() override {
        sidebar_set_windowing(true);
        ui_.reset();
        i18n_use_language(Language::English);
        DataFolderTest::TearDown();
    }
    Workspace& ws() { return state.records.workspaces[0]; }
    // Runs n whole build turns through the shell's own hooks, so input is handled as in the
    // program. Rects and boxes are those of the last turn; look rows up again after a build
    // instead of keeping their pointers.
    void build(int n = 2) {
        for (int i = 0; i < n; ++i) {
            quarn::frame_turn(shell_frame_hooks(), quarn::FrameTurnKind::Build);
        }
    }
    // Null when the row was not built, for instance inside a collapsed collection, filtered out,
    // or outside the window of a windowed tree. Tests use that null as the sign that a row is not
    // shown.
    Box* row(const Collection& c) const { return ui_->find_by_key(sidebar_collection_row_key(c)); }
    Box* row(const Request& r) const { return ui_->find_by_key(sidebar_request_row_key(r.id)); }
    // Leaves the button down. One frame is built so that the press is read by itself, before the
    // moves that decide between a click and a drag.
    void press_at(quarn::Vec2f p) {
        ui_->move_mouse(p);
        ui_->press();
        build(1);
    }
    // Needs press_at before it. The pointer jumps to p in a single move, and after the two frames
    // the drag state and the drop target can be checked.
    void drag_to(quarn::Vec2f p) {
        ui_->move_mouse(p);
        build(2);
    }
    // Ends a click or a drag. The frames built here carry out the drop, so the records can be
    // checked as soon as it returns.
    void release() {
        ui_->release();
        build(2);
    }
    // A point at the middle of the box's width and the fraction t of its height: for a row from y
    // 100 to 124, t = 0.75 gives y 118. For drops, t chooses between before, into and after. A
    // null box fails the test but returns the origin, so the test goes on without reading through
    // null.
    static quarn::Vec2f at(const Box* b, float t) {
        if (!b) {
            ADD_FAILURE() << "no such row";
            return {0, 0};
        }
        return {(b->rect.x0 + b->rect.x1) / 2, b->rect.y0 + t * (b->rect.y1 - b->rect.y0)};
    }
    // Counts request tabs apart from other kinds, so an open environment tab does not change the
    // result.
    std::size_t request_tabs() const {
        return static_cast<std::size_t>(
            std::count_if(state.tabs.begin(), state.tabs.end(),
                          [](const TabItem& t) { return t.kind == TabKind::Request; }));
    }

    // Made anew for each test in SetUp and dropped in TearDown; one test swaps it for a driver
    // with another window size.
    std::unique_ptr<UiDriver> ui_;
};

// Pins the id's recipe: FNV-1a over a prefix and the ULID's 128-bit value in decimal. The prefix
// keeps a collection and a request apart even if their values were equal.
TEST_F(SidebarTest, RowIdsAreTheirUlidsInDecimal) {
    Collection* c = add_top(ws(), "Alpha");
    add_request(*c, "first");
    c->is_expanded = true;
    build();
    const std::string dec = u128_to_decimal(c->id.value);
    EXPECT_EQ(sidebar_collection_row_id(*c), fnv1a32("collection_" + dec));
    EXPECT_EQ(sidebar_request_row_id(c->requests[0].id),
              fnv1a32("request_" + u128_to_decimal(c->requests[0].id.value)));
    ASSERT_NE(row(*c), nullptr);
    ASSERT_NE(row(c->requests[0]), nullptr);
    EXPECT_LT(row(*c)->rect.y1, row(c->requests[0])->rect.y1);
}

// The collection starts collapsed, so the click has to open it before its request has a row to
// click. A movement of exactly 5 px still counts as a click.
TEST_F(SidebarTest, APressAndReleaseWithinFivePixelsIsAClick) {
    Collection* c = add_top(ws(), "Alpha");
    add_request(*c, "first");
    build();
    Box* r = row(*c);
    ASSERT_NE(r, nullptr);
    const quarn::Vec2f p = at(r, 0.5f);
    press_at(p);
    ui_->move_mouse({p[0] + 3, p[1] + 2});  // |dx| + |dy| = 5
    build(1);
    release();
    EXPECT_TRUE(c->is_expanded);
    EXPECT_EQ(ui_state.drag_state.phase, 0);
    // The request opens once, however often it is clicked.
    for (int i = 0; i < 2; ++i) {
        // The row is looked up again in each round, because frames have been built since the last
        // lookup.
        ui_->click(row(c->requests[0]));
        build();
    }
    EXPECT_EQ(request_tabs(), 1u);
    request_opens_finish();  // its content is read off the frame
    EXPECT_EQ(state.tabs[0].request->id, c->requests[0].id);
    EXPECT_EQ(state.tabs[0].request->body.text, c->requests[0].body.text);
    EXPECT_FALSE(state.tabs[0].request->is_modified);
}

TEST_F(SidebarTest, ADropOfARequestOnACollectionMovesItOnceAndSurvivesAReload) {
    Collection* a = add_top(ws(), "Alpha");
    Collection* b = add_top(ws(), "Beta");
    add_request(*a, "one");
    add_request(*a, "two");
    a->is_expanded = true;
    // Stores the tree as it is before the drag, so that the reload at the end can tell a saved
    // move from the earlier state, in which Alpha held both requests.
    save_workspaces();
    // Copied before the drop: afterwards requests[0] of Alpha is the request "two", and the id is
    // what follows "one" to its new place.
    const Ulid moved = a->requests[0].id;
    build();
    press_at(at(row(a->requests[0]), 0.5f));
    drag_to(at(row(*b), 0.5f));
    // Phase 2 is a drag under way; phase 0, checked elsewhere, means none. The checks up to the
    // release look at the state and the drawing while the button is still down.
    ASSERT_EQ(ui_state.drag_state.phase, 2);
    EXPECT_TRUE(views_state.sidebar_drag.has_target);
    EXPECT_EQ(views_state.sidebar_drag.position, SidebarDropPosition::Into);
    EXPECT_EQ(ui_->find_all_by_text("one").size(), 2u);  // the row and the ghost label
    EXPECT_NE(ui_->find_if([](const Box* x) {
        return x->flags.has(quarn::Flag::DrawBorder) && x->border_thickness == 2;
    }),
              nullptr);  // the Into frame
    release();
    ASSERT_EQ(a->requests.size(), 1u);
    ASSERT_EQ(b->requests.size(), 1u);  // one drop, one move
    EXPECT_EQ(b->requests[0].id, moved);
    EXPECT_TRUE(b->is_expanded);
    build(3);  // nothing moves again in later frames
    EXPECT_EQ(b->requests.size(), 1u);

    // Drops the state in memory and reads the store again. The pointers a and b belong to the old
    // state, so the collections are taken from the new one from here on.
    restart_state();
    open_loaded_store();
    ASSERT_EQ(state.records.workspaces.size(), 1u);
    const auto& cs = state.records.workspaces[0].collections;
    ASSERT_EQ(cs.size(), 2u);
    ASSERT_EQ(cs[1]->requests.size(), 1u);
    EXPECT_EQ(cs[1]->requests[0].id, moved);
}

// A busy program may read the pointer's moves and the release of a drag in one frame: the
// request is still dropped where the pointer let go, once, and no tab opens.
TEST_F(SidebarTest, ADragWhoseMovesAndReleaseShareAFrameStillDrops) {
    Collection* a = add_top(ws(), "Alpha");
    Collection* b = add_top(ws(), "Beta");
    add_request(*a, "one");
    add_request(*a, "two");
    a->is_expanded = true;
    const Ulid moved = a->requests[0].id;
    build();
    press_at(at(row(a->requests[0]), 0.5f));
    // No frame is built between these moves and the release. The first move passes over "two" and
    // the second ends on Beta, and it is the last position that has to decide the target.
    ui_->move_mouse(at(row(a->requests[1]), 0.5f));
    ui_->move_mouse(at(row(*b), 0.5f));
    release();
    EXPECT_EQ(ui_state.drag_state.phase, 0);
    ASSERT_EQ(a->requests.size(), 1u);
    ASSERT_EQ(b->requests.size(), 1u);
    EXPECT_EQ(b->requests[0].id, moved);
    EXPECT_EQ(request_tabs(), 0u);
}

// Where the pointer lies in the target's row decides the drop: near the top puts the collection
// before it, near the bottom after it, and in the middle inside it. With t = 0.5 Gamma leaves the
// top level, so the expected order names two collections.
TEST_F(SidebarTest, CollectionDropPositionsAndTheOverlay) {
    struct Case {
        float t;
        const char* order;  // top-level names after dropping Gamma on Alpha
    } cases[] = {{0.1f, "Gamma Alpha Beta"}, {0.9f, "Alpha Gamma Beta"}, {0.5f, "Alpha Beta"}};
    for (const Case& k : cases) {
        // Every case starts from a fresh tree, since the drop before it changed the order. This
        // ends the life of the last round's collections, so the pointers are taken again below.
        ws().collections.clear();
        Collection* alpha = add_top(ws(), "Alpha");
        add_top(ws(), "Beta");
        Collection* gamma = add_top(ws(), "Gamma");
        build();
        press_at(at(row(*gamma), 0.5f));
        drag_to(at(row(*alpha), k.t));
        EXPECT_NE(ui_->find_by_text("Gamma"), nullptr);  // the ghost label
        release();
        std::string names;
        for (const auto& c : ws().collections) names += (names.empty() ? "" : " ") + c->name;
        EXPECT_EQ(names, k.order) << k.t;
        // An Into drop makes Gamma the first child of Alpha and opens Alpha, so that the dropped
        // collection can be seen.
        if (k.t == 0.5f) {
            ASSERT_NE(alpha->first, nullptr);
            EXPECT_EQ(alpha->first->name, "Gamma");
            EXPECT_TRUE(alpha->is_expanded);
        }
    }
}

// Escape ends the drag while the button is still down, so the release that follows must not drop
// anything. The second half shows that no drag starts at all while a search is active.
TEST_F(SidebarTest, EscapeCancelsADragAndAFilterPreventsOne) {
    Collection* a = add_top(ws(), "Alpha");
    Collection* b = add_top(ws(), "Beta");
    add_request(*a, "one");
    a->is_expanded = true;
    build();
    press_at(at(row(a->requests[0]), 0.5f));
    drag_to(at(row(*b), 0.5f));
    ASSERT_EQ(ui_state.drag_state.phase, 2);
    ui_->key(quarn::Scancode::ESCAPE);
    build();
    EXPECT_EQ(ui_state.drag_state.phase, 0);
    release();
    EXPECT_EQ(a->requests.size(), 1u);
    EXPECT_TRUE(b->requests.empty());

    // The spaces around the text are not part of the search: "one" holds an "o" but no space and
    // is still found. Beta has no "o" and its row goes.
    views_state.sidebar_search = "  o  ";
    build();
    ASSERT_NE(row(a->requests[0]), nullptr);
    EXPECT_EQ(row(*b), nullptr);
    const quarn::Vec2f p = at(row(a->requests[0]), 0.5f);
    press_at(p);
    // A move of 40 px is far past the 5 px of a click, so it is the filter that keeps the phase at
    // 0 here.
    drag_to({p[0], p[1] - 40});
    EXPECT_EQ(ui_state.drag_state.phase, 0);
    release();
    EXPECT_EQ(a->requests.size(), 1u);
}

// A collection whose name matches shows its whole subtree: "x", "y" and "z" do not contain "abc"
// but appear under ABC. A request that matches brings its collection with it.
TEST_F(SidebarTest, FilterShowsMatchesAndTheirAncestorsOpenOrNoResults) {
    Collection* abc = add_top(ws(), "ABC");
    add_request(*abc, "x");
    Collection* y = add_child(*abc, "y");
    add_request(*y, "z");
    Collection* other = add_top(ws(), "Other");
    add_request(*other, "Ünïcode");
    views_state.sidebar_search = "abc";
    build();
    EXPECT_NE(row(*abc), nullptr);
    EXPECT_NE(row(abc->requests[0]), nullptr);
    EXPECT_NE(row(*y), nullptr);
    EXPECT_NE(row(y->requests[0]), nullptr);
    EXPECT_EQ(row(*other), nullptr);
    EXPECT_FALSE(abc->is_expanded);  // shown open, left as it was

    // Matching ignores case outside ASCII too: "üNÏ" finds "Ünïcode". Its collection was never
    // expanded, yet the request has a row.
    views_state.sidebar_search = "üNÏ";
    build();
    EXPECT_EQ(row(*abc), nullptr);
    EXPECT_NE(row(other->requests[0]), nullptr);

    // With no match the tree gives way to a message that quotes the search, and not to the one for
    // an empty collection.
    views_state.sidebar_search = "nothing here";
    build();
    EXPECT_NE(ui_->find_by_text("No results"), nullptr);
    EXPECT_NE(ui_->find_by_text("No collections or requests match \"nothing here\""), nullptr);
    EXPECT_EQ(ui_->find_by_text("Collection is empty"), nullptr);
}

// The search's matches are worked out when its text or the tree changes, not in every frame
// that draws the filtered tree; a rename through the actions shows at once.
TEST_F(SidebarTest, TheSearchIsWorkedOutWhenItsTextOrTheTreeChangesNotEveryFrame) {
    Collection* a = add_top(ws(), "Alpha");
    add_request(*a, "one");
    Collection* b = add_top(ws(), "Beta");
    add_request(*b, "two");
    views_state.sidebar_search = "alp";
    build();
    EXPECT_NE(row(*a), nullptr);
    EXPECT_NE(row(a->requests[0]), nullptr);
    EXPECT_EQ(row(*b), nullptr);
    // A reference, so the counters read through it are current after each build; the two values
    // below are copies to compare with.
    const SidebarSearchCache& search = views_state.sidebar_search_cache;
    std::uint64_t matchings = search.matchings_begun();
    const std::uint64_t builds = search.row_builds();
    build(5);
    EXPECT_EQ(search.matchings_begun(), matchings);
    EXPECT_EQ(search.row_builds(), builds);

    // "Alpaca" contains "alp", so Beta now appears as the parent of a match. One rename costs
    // exactly one new matching, although two frames are built.
    rename_collection_request(*b, b->requests[0].id, "Alpaca");
    build();
    EXPECT_EQ(search.matchings_begun(), matchings + 1);
    EXPECT_NE(row(*b), nullptr);
    EXPECT_NE(row(b->requests[0]), nullptr);
    matchings = search.matchings_begun();

    // Neither "Omega" nor its request "one" contains "alp", so the whole collection goes, while
    // Beta stays because of "Alpaca".
    rename_collection(*a, "Omega");
    build();
    EXPECT_EQ(search.matchings_begun(), matchings + 1);
    EXPECT_EQ(row(*a), nullptr);
    EXPECT_NE(row(*b), nullptr);
}

// The same rows, rects and scroll height whether the tree is windowed or built whole.
TEST_F(SidebarTest, TheWindowedTreeMatchesAFullBuild) {
    // Mixes the cases that the windowing has to measure without building: 27 of the 40 folders are
    // open with 8 requests each, 13 are closed, and every fifth has an open child with nothing in
    // it, which shows where its parent is open.
    for (int i = 0; i < 40; ++i) {
        Collection* c = add_top(ws(), "Folder " + std::to_string(i));
        c->is_expanded = i % 3 != 2;
        for (int k = 0; k < 8; ++k)
            add_request(*c, "req " + std::to_string(i) + "." + std::to_string(k));
        if (i % 5 == 0) add_child(*c, "empty " + std::to_string(i))->is_expanded = true;
    }
    // Builds the tree one way, scrolls it to 3000 px and returns the rects of the rows in view by
    // box key. The tree is recognised as the vertically scrolling box with more than 3000 px of
    // content, and is found again after the scroll because new frames were built.
    auto snapshot = [&](bool windowed) {
        sidebar_set_windowing(windowed);
        build(3);
        Box* scroll = ui_->find_if([](const Box* b) {
            return b->flags.has(quarn::Flag::ScrollableY) && b->content_size[1] > 3000;
        });
        EXPECT_NE(scroll, nullptr);
        if (!scroll) return std::map<std::uint32_t, Rect>{};
        quarn::ui_set_scroll_offset_y(scroll, 3000);
        build(3);
        scroll = ui_->find_if([](const Box* b) {
            return b->flags.has(quarn::Flag::ScrollableY) && b->content_size[1] > 3000;
        });
        std::map<std::uint32_t, Rect> visible;
        if (!scroll) return visible;
        // Key 0 holds the content height and the scroll offset instead of a row, so comparing the
        // two maps compares these as well.
        visible[0] = Rect{0, scroll->content_size[1], 0, scroll->scroll_offset[1]};
        const Rect view = scroll->rect;
        // Rows outside the view are left out, since a windowed build need not make boxes for them
        // and the maps would then differ without a visible difference.
        for (Box* b = scroll->first; b; b = b->next) {
            if (b->rect.y1 > view.y0 && b->rect.y0 < view.y1 &&
                b->flags.has(quarn::Flag::MouseClickable))
                visible[b->key] = b->rect;
        }
        return visible;
    };
    // The full build comes first, so the tree on screen afterwards is the windowed one, whose
    // boxes are counted below.
    const auto full = snapshot(false);
    const auto windowed = snapshot(true);
    // Guards the comparison: two empty maps would be equal as well.
    EXPECT_GT(full.size(), 10u);
    EXPECT_EQ(windowed, full);
    // The windowed build makes far fewer boxes.
    int rows = 0;
    // The predicate returns false for each box, so the search runs through the whole tree and
    // serves as a counter. A full build has over 256 rows here (40 folders and 27 times 8
    // requests), against the limit of 80.
    ui_->find_if([&](const Box* b) {
        rows += b->flags.has(quarn::Flag::KeyboardClickable) ? 1 : 0;
        return false;
    });
    EXPECT_LT(rows, 80);
}

// The first round has one workspace and takes the Duplicate path, the second has three and takes
// the Move path. The state carries over from one round to the next.
TEST_F(SidebarTest, TheCollectionMenuHasMoveOnlyWithSeveralWorkspaces) {
    Collection* c = add_top(ws(), "Alpha");
    for (int workspaces : {1, 3}) {
        while (static_cast<int>(state.records.workspaces.size()) < workspaces) {
            state.records.workspaces.emplace_back();
            state.records.workspaces.back().id = ulid_generate();
        }
        state.records.active_workspace_index = 0;
        // Index 0 is still the original in the second round, as the first round's copy went to
        // index 1 under the same name.
        c = ws().collections[0].get();
        build();
        ui_->move_mouse(at(row(*c), 0.5f));
        ui_->press(quarn::MouseButton::RIGHT);
        ui_->release(quarn::MouseButton::RIGHT);
        build();
        EXPECT_EQ(ui_state.open_popup_id, fnv1a32(COLLECTION_MENU));
        Box* move = ui_->find_by_text("Move to Workspace");
        EXPECT_EQ(move != nullptr, workspaces > 1) << workspaces;
        if (move) {
            ui_->click(move);
            build();
            // Workspace 0 is active, so the dialog starts with index 1 as its target, the first
            // one that the collection is not already in.
            EXPECT_EQ(record_dialogs_state.move_target_workspace_index, 1);
            EXPECT_EQ(record_dialogs_state.dialog_collection, c);
            EXPECT_EQ(ui_state.active_dialog_id, MOVE_COLLECTION_DIALOG);
        } else {
            EXPECT_NE(ui_->find_by_text("Duplicate"), nullptr);
            ui_->click(ui_->find_by_text("Duplicate"));
            build();
            ASSERT_EQ(ws().collections.size(), 2u);
            EXPECT_EQ(ws().collections[1]->name, "Alpha");
            EXPECT_EQ(ui_state.open_popup_id, 0u);
        }
        // Closes the dialog that the Move path opened.
        quarn::ui_dialog_close();
    }
}

TEST_F(SidebarTest, EnvironmentRowsReorderByDragAndOpenTabsByClick) {
    create_environment("Dev");
    create_environment("Staging");
    create_environment("Prod");
    state.config.sidebar_tab = SidebarTab::Environments;
    build();
    // Looks up by position in the current order, while the key comes from the environment itself:
    // after the reorder env_row(1) is the row of Prod.
    auto env_row = [&](std::size_t i) {
        return ui_->find_by_key(sidebar_environment_row_key(*ws().environments[i]));
    };
    ASSERT_NE(env_row(0), nullptr);
    press_at(at(env_row(0), 0.5f));
    // At 0.75 the pointer is in the lower half of Prod's row, so Dev lands after it and the order
    // becomes Staging, Prod, Dev.
    drag_to(at(env_row(2), 0.75f));
    release();
    ASSERT_EQ(ws().environments.size(), 3u);
    EXPECT_EQ(ws().environments[0]->name, "Staging");
    EXPECT_EQ(ws().environments[2]->name, "Dev");
    EXPECT_TRUE(state.tabs.empty());  // the end of a drag opens nothing
    for (int i = 0; i < 2; ++i) {
        ui_->click(env_row(1));
        build();
    }
    ASSERT_EQ(state.tabs.size(), 1u);
    EXPECT_EQ(state.tabs[0].environment, ws().environments[1].get());
}

// Both buttons take their width from the primary label, 32 px more than its measured text, so
// Import is as wide as the button it stands with whatever the language.
TEST_F(SidebarTest, EmptyStatesHaveEqualButtonWidthsInBothLanguages) {
    for (Language lang : {Language::English, Language::German}) {
        i18n_use_language(lang);
        for (SidebarTab tab : {SidebarTab::Collections, SidebarTab::Environments}) {
            state.config.sidebar_tab = tab;
            build();
            const char* primary =
                tab == SidebarTab::Collections ? "New Collection" : "New Environment";
            Box* a = ui_->find_by_text(i18n_get(primary));
            Box* b = ui_->find_by_text(i18n_get("Import"));
            ASSERT_NE(a, nullptr) << primary;
            ASSERT_NE(b, nullptr);
            auto button_width = [](Box* x) {
                while (x && !x->flags.has(quarn::Flag::MouseClickable)) x = x->parent;
                // The climb from the label ends at its nearest clickable ancestor, the button.
                // Without one the result is -1, which no label width plus 32 can equal, so the
                // check fails.
                return x ? x->rect.x1 - x->rect.x0 : -1.0f;
            };
            const float label = quarn::ui_text_measure_string(i18n_get(primary), 16, 400, 1, 0)[0];
            EXPECT_EQ(button_width(a), label + 32) << primary;
            EXPECT_EQ(button_width(b), label + 32) << primary;
        }
    }
}

// The empty states' message wraps within the room the sidebar gives it (its width less the
// icon rail and the paddings of the list and the centred column), at the default window and
// sidebar width and at the widest sidebar (in a window wide enough to show it whole): each
// wrapped line, centred, lies inside it.
TEST_F(SidebarTest, EmptyStateMessagesWrapInsideTheSidebar) {
    // The old driver is destroyed before the new one is made, so that two never exist at once.
    ui_.reset();
    ui_ = std::make_unique<UiDriver>(quarn::Vec2f{1000, 600}, DriverText::Real);
    struct Case {
        SidebarTab tab;
        const char* message;
    };
    const Case cases[] = {
        {SidebarTab::Collections, "Create a new collection or import one to get started"},
        {SidebarTab::Environments, "Create a new environment or import one to get started"},
    };
    // Read before the loops overwrite the setting, which is changed for each case.
    const float default_width = state.config.sidebar_width;
    for (Language lang : {Language::English, Language::German}) {
        i18n_use_language(lang);
        for (float width : {default_width, 600.0f}) {
            for (const Case& c : cases) {
                state.config.sidebar_tab = c.tab;
                state.config.sidebar_width = width;
                ui_->resize(width == default_width ? 1000 : 1200, 600);
                build();
                const std::string_view message = i18n_get(c.message);
                const std::string where = fmt::format("{} at {} px", message, width);
                Box* text = ui_->find_by_text(message);
                ASSERT_NE(text, nullptr) << where;
                ASSERT_TRUE(text->flags.has(quarn::Flag::TextWrap)) << where;
                const Rect r = text->rect;
                // Inside the content of every box around it up to the sidebar.
                const Box* a = text->parent;
                // Stops at the box that spans x = 0 to the sidebar's width. If the climb passes
                // the root instead, a ends as null and the check after the loop reports it.
                for (; a; a = a->parent) {
                    EXPECT_GE(r.x0, a->rect.x0 + a->padding[0]) << where;
                    EXPECT_LE(r.x1, a->rect.x1 - a->padding[2]) << where;
                    if (a->rect.x0 == 0 && a->rect.x1 == width) break;
                }
                EXPECT_NE(a, nullptr) << where << ": not in the sidebar";
                // The lines as drawn: broken at the box's width, each no wider than it, and all
                // of them within the box's height.
                const int slot = quarn::ui_font_slot_of(text->font);
                std::vector<std::string_view> lines;
                // Wraps the message again with the box's own width, font size, weight and slot, to
                // get the lines that the checks below measure.
                ui_->text_engine().append_wrapped_segments(
                    lines, message, r.x1 - r.x0, text->font_size, text->font_weight, slot);
                // At the default width the message has to break, or the test would not exercise
                // wrapping. At 600 px a single line may be enough.
                if (width == default_width) {
                    EXPECT_GE(lines.size(), 2u) << where;
                }
                for (std::string_view line : lines) {
                    const float w = ui_->text_engine().measure_exact(line, text->font_size,
                                                                     text->font_weight, 1, slot)[0];
                    // Half a pixel is allowed for rounding, here and in the height check.
                    EXPECT_LE(w, r.x1 - r.x0 + 0.5f) << where << ": " << line;
                }
                const float line_height = ui_->text_engine().measure("Ag", text->font_size,
                                                                     text->font_weight, 1, slot)[1];
                EXPECT_GE(r.y1 - r.y0 + 0.5f, lines.size() * line_height) << where;
            }
        }
    }
}

}  // namespace
}  // namespace tf::testing
