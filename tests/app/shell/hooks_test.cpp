// The upward calls are wired in one place and checked once: the shell's own table is
// complete, and start-up with any one of them missing stops with a message naming it.
#include "app/shell/hooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/actions/tree.h"
#include "app/shell/shell_state.h"
#include "app/views/record_dialogs.h"
#include "app/views/views_state.h"
#include "tests/support/data_folder.h"
#include "tests/support/logs.h"
#include "tests/support/tabs_fixture.h"

namespace tf::testing {
namespace {

// The tests here install tables of their own, some with hooks missing, so each must end with the
// shell's full table back in place.
class HooksTest : public DataFolderTest {
protected:
    void TearDown() override {
        // Done before the base class tears down, so that its steps run with the complete table
        // whatever the test installed last.
        EXPECT_TRUE(install_shell_hooks());
        DataFolderTest::TearDown();
    }
};

TEST_F(HooksTest, TheShellsTableLeavesNoneMissing) {
    // Asks the check directly first, then goes through install_hooks, which must agree with it:
    // success, and the error text left empty.
    EXPECT_TRUE(action_hooks_missing(shell_action_hooks()).empty());
    std::string error;
    EXPECT_TRUE(install_hooks(shell_action_hooks(), &error));
    EXPECT_EQ(error, "");
}

// The cases are written out by hand, not derived from ActionHooks. A hook added to the required
// ones needs a row here and its name in the message expected at the end.
TEST_F(HooksTest, AnyMissingOneStopsTheStartWithItsName) {
    struct Case {
        const char* name;
        std::function<void(ActionHooks&)> drop;
    } cases[] = {
        {"ActionHooks::tab_freed", [](ActionHooks& a) { a.tab_freed = nullptr; }},
        {"ActionHooks::collection_freed", [](ActionHooks& a) { a.collection_freed = nullptr; }},
        {"ActionHooks::environment_freed", [](ActionHooks& a) { a.environment_freed = nullptr; }},
        {"ActionHooks::tell", [](ActionHooks& a) { a.tell = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so exactly one hook is missing. If the drops added up, the
        // second case would name tab_freed as well as collection_freed.
        ActionHooks actions = shell_action_hooks();
        c.drop(actions);
        std::string error;
        // Made anew for each case and before the install, so the single line expected below can
        // only come from this call.
        LogRecorder log;
        EXPECT_FALSE(install_hooks(actions, &error));
        const std::string expected = std::string("Cannot start: the shell installed no ") + c.name;
        // The caller's error and the Fatal log line carry the same text, so both are compared with
        // one expected string.
        EXPECT_EQ(error, expected);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].level, LogLevel::Fatal);
        EXPECT_EQ(log.lines[0].text, expected);
    }
    // All missing: each is named.
    std::string error;
    // One message covers them all: the opening words appear once, then the names follow, separated
    // by commas, in the order of the cases above.
    EXPECT_FALSE(install_hooks(ActionHooks{}, &error));
    EXPECT_EQ(error,
              "Cannot start: the shell installed no ActionHooks::tab_freed, "
              "ActionHooks::collection_freed, ActionHooks::environment_freed, ActionHooks::tell");
}

// A deleted collection or environment (alone, within its parent, or with its workspace) is
// named by no row, menu, drag or dialog of the screens afterwards; one that stays is kept.
class FreedRecordsTest : public TabsTest {
protected:
    void SetUp() override {
        TabsTest::SetUp();
        // Installed before the test makes or deletes a record, so its deletions run with the
        // shell's hooks in place.
        ASSERT_TRUE(install_shell_hooks());
    }
    void TearDown() override {
        // The hooks are emptied first, so the base class's own clean-up does not call into the
        // shell.
        set_action_hooks({});
        TabsTest::TearDown();
    }
};

// Each round points one slot at a record, deletes a record and reads the slot back. That makes 9
// collection slots x 3 ways x 2 targets = 54 rounds, and 2 environment slots x 2 ways x 2 targets
// = 8 more. A new field that holds a record's pointer is covered only once it has a row in one of
// the tables.
TEST_F(FreedRecordsTest, NoScreenKeepsAPointerToAFreedRecord) {
    struct Slot {
        const char* name;
        // Plain function pointers are enough because the lambdas capture nothing: the screens'
        // states are globals. The void pointers let collections and environments share one type,
        // so each set must cast back to the type its field holds.
        void (*set)(void* record);
        const void* (*get)();
    };
    const Slot collection_slots[] = {
        {"context menu",
         [](void* r) { views_state.context_menu_collection = static_cast<Collection*>(r); },
         []() -> const void* { return views_state.context_menu_collection; }},
        {"focused row", [](void* r) { views_state.focused_row_record = r; },
         []() -> const void* { return views_state.focused_row_record; }},
        {"dragged",
         [](void* r) { views_state.sidebar_drag.collection = static_cast<Collection*>(r); },
         []() -> const void* { return views_state.sidebar_drag.collection; }},
        {"drop target",
         [](void* r) { views_state.sidebar_drag.target_collection = static_cast<Collection*>(r); },
         []() -> const void* { return views_state.sidebar_drag.target_collection; }},
        {"drop target's request",
         [](void* r) {
             views_state.sidebar_drag.target_request_collection = static_cast<Collection*>(r);
         },
         []() -> const void* { return views_state.sidebar_drag.target_request_collection; }},
        {"new collection's parent",
         [](void* r) { record_dialogs_state.new_collection_parent = static_cast<Collection*>(r); },
         []() -> const void* { return record_dialogs_state.new_collection_parent; }},
        {"collection dialog",
         [](void* r) { record_dialogs_state.dialog_collection = static_cast<Collection*>(r); },
         []() -> const void* { return record_dialogs_state.dialog_collection; }},
        {"request dialog",
         [](void* r) {
             record_dialogs_state.dialog_request_collection = static_cast<Collection*>(r);
         },
         []() -> const void* { return record_dialogs_state.dialog_request_collection; }},
        {"Save to Collection",
         [](void* r) { shell_state.save_dialog_collection = static_cast<Collection*>(r); },
         []() -> const void* { return shell_state.save_dialog_collection; }},
    };
    const Slot environment_slots[] = {
        {"dragged environment",
         [](void* r) { views_state.sidebar_drag.environment = static_cast<Environment*>(r); },
         []() -> const void* { return views_state.sidebar_drag.environment; }},
        {"environment drop target",
         [](void* r) {
             views_state.sidebar_drag.target_environment = static_cast<Environment*>(r);
         },
         []() -> const void* { return views_state.sidebar_drag.target_environment; }},
    };
    // Alone deletes the record itself in the first workspace, WithItsParent deletes the collection
    // above it, and WithItsWorkspace deletes the second workspace around it.
    enum class Way { Alone, WithItsParent, WithItsWorkspace };
    for (const Way way : {Way::Alone, Way::WithItsParent, Way::WithItsWorkspace}) {
        for (const Slot& slot : collection_slots) {
            for (const bool named : {true, false}) {
                SCOPED_TRACE(std::string(slot.name) + (named ? " names it" : " names another") +
                             ", way " + std::to_string(static_cast<int>(way)));
                // Run by hand to start each round from a fresh fixture. The calls stay paired: the
                // first TearDown closes the framework's SetUp, and the last SetUp is closed by the
                // framework's TearDown.
                TearDown();
                SetUp();
                add_workspace("Second");
                Collection* kept = add_collection("Kept");
                Collection* top = add_collection("Top", nullptr, way == Way::Alone ? 0 : 1);
                // With a parent, the slot names the child while only Top is passed to
                // delete_collection, so this round fails if just the deleted root is reported and
                // not what lies beneath it. In the other two ways Gone is Top itself.
                Collection* gone = way == Way::WithItsParent ? add_collection("Gone", top, 1) : top;
                slot.set(named ? static_cast<void*>(gone) : kept);
                if (way == Way::WithItsWorkspace) {
                    delete_workspace(1);
                } else {
                    delete_collection(*top);
                }
                // Checks both directions: a slot that named the deleted record is null, and one
                // that named Kept is untouched, which a clean-up that empties every slot would
                // fail. The freed pointer itself is not used again.
                EXPECT_EQ(slot.get(), named ? nullptr : static_cast<const void*>(kept));
            }
        }
        // Environments are added to a workspace with no parent, so this way has no meaning for
        // them.
        if (way == Way::WithItsParent) continue;
        for (const Slot& slot : environment_slots) {
            for (const bool named : {true, false}) {
                SCOPED_TRACE(std::string(slot.name) + (named ? " names it" : " names another"));
                TearDown();
                SetUp();
                add_workspace("Second");
                Environment* kept = add_environment("Kept");
                const std::size_t workspace = way == Way::Alone ? 0 : 1;
                Environment* gone = add_environment("Gone", workspace);
                slot.set(named ? static_cast<void*>(gone) : kept);
                if (way == Way::WithItsWorkspace) {
                    delete_workspace(1);
                } else {
                    // Deletion goes by index here, not by pointer. Gone was added last, so it is
                    // the last entry: with Kept and Gone in the list, 2 - 1 = 1.
                    delete_environment(static_cast<std::int64_t>(ws(0).environments.size()) - 1);
                }
                EXPECT_EQ(slot.get(), named ? nullptr : static_cast<const void*>(kept));
            }
        }
    }
}

}  // namespace
}  // namespace tf::testing
