// The tab close flow as one case table: which tabs close, which tab is active afterwards,
// which dialogs each step asked for, and what was saved into the collection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "tests/support/tabs_fixture.h"

namespace tf {
namespace {

using testing::TabsTest;

class CloseFlowTest : public TabsTest {
protected:
    // Tab specs: "a", "b": tabs of stored requests a and b of collection C; a '*' suffix
    // makes the tab modified. "n*": a modified request never saved. "x": a clean unsaved
    // request. "g*": a modified request whose tab still names C although C no longer holds
    // it. "C": C's collection tab. "E": an environment tab.
    void open(const std::vector<std::string>& specs) {
        c_ = add_collection("C");
        add_stored(*c_, "a", "http://a");
        add_stored(*c_, "b", "http://b");
        const Request* a = &c_->requests[0];  // taken once the list has stopped growing
        Environment* e = add_environment("E");
        for (const std::string& s : specs) {
            const bool modified = s.size() > 1 && s[1] == '*';
            const std::string name = s.substr(0, 1);
            if (name == "a" || name == "b") {
                open_request(
                    name,
                    find_request_in(*c_, name == "a" ? c_->requests[0].id : c_->requests[1].id),
                    modified);
            } else if (name == "n" || name == "x") {
                open_request(name, nullptr, modified);
            } else if (name == "g") {
                Request& r = open_request(name, a, modified);
                r.id = ulid_generate();  // C holds no request with this id
            } else if (name == "C") {
                open_collection(c_);
            } else if (name == "E") {
                open_environment(e);
            }
        }
    }
    void answer(const std::string& a) {
        if (a == "save") {
            asked(save_and_close_pending_tabs());
        } else if (a == "discard") {
            asked(unsaved_changes_discard());
        } else if (a == "cancel") {
            asked(unsaved_changes_cancel());
        } else if (a == "pick") {
            if (const Request* r = request_of_tab(state.close_flow.save_dialog_tab))
                asked(add_request_to_collection(*c_, r->name));  // the name the dialog starts with
        } else if (a == "cancel-save") {
            asked(save_to_collection_cancel());
        }
    }
    // Records the dialog a step of the flow asked for.
    void asked(CloseFlowDialog d) {
        static constexpr const char* NAMES[] = {"unchanged", "unsaved", "save", "closed"};
        dialogs_ += (dialogs_.empty() ? "" : ",") + std::string(NAMES[static_cast<int>(d)]);
    }
    Collection* c_ = nullptr;
    std::string dialogs_;
};

TEST_F(CloseFlowTest, Cases) {
    struct Case {
        const char* what;
        std::vector<std::string> tabs;
        std::int64_t active;
        std::vector<std::int64_t> close;
        const char* activate_after;  // tab name, or "" for none
        std::vector<std::string> answers;
        const char* tabs_after;
        const char* dialogs;
        const char* stored_in_c;
    } cases[] = {
        {"active last of three", {"a", "b", "x"}, 2, {2}, "", {}, "a [b]", "closed", "a b"},
        {"active middle", {"a", "b", "x"}, 1, {1}, "", {}, "a [x]", "closed", "a b"},
        {"left of active", {"a", "b", "x"}, 2, {0}, "", {}, "b [x]", "closed", "a b"},
        {"every tab", {"a", "C", "E"}, 0, {0, 1, 2}, "", {}, "", "closed", "a b"},
        {"indices outside skipped", {"a", "b"}, 0, {5, -1, 1}, "", {}, "[a]", "closed", "a b"},
        {"activate afterwards", {"a", "b", "x", "C"}, 0, {0, 1}, "C", {}, "x [C]", "closed", "a b"},
        {"activate a closed tab", {"a", "b", "x"}, 0, {0}, "a", {}, "[b] x", "closed", "a b"},
        {"unsaved waits", {"a", "b*", "x"}, 0, {0, 1, 2}, "", {}, "[a] b x", "unsaved", "a b"},
        {"discard closes all",
         {"a", "b*", "x"},
         0,
         {0, 1, 2},
         "",
         {"discard"},
         "",
         "unsaved,closed",
         "a b"},
        {"cancel closes none",
         {"a", "b*", "x"},
         0,
         {0, 1, 2},
         "",
         {"cancel"},
         "[a] b x",
         "unsaved,closed",
         "a b"},
        {"save into its collection",
         {"a", "b*", "x"},
         0,
         {1, 2},
         "",
         {"save"},
         "[a]",
         "unsaved,closed",
         "a b"},
        {"save asks for a collection",
         {"n*", "a"},
         1,
         {0, 1},
         "",
         {"save"},
         "n [a]",
         "unsaved,save",
         "a b"},
        {"picked collection, closing goes on",
         {"n*", "a", "x"},
         2,
         {0, 1},
         "",
         {"save", "pick"},
         "[x]",
         "unsaved,save,closed",
         "a b n"},
        {"save dialog cancelled: that tab stays",
         {"n*", "b*", "a", "x"},
         3,
         {0, 1, 2},
         "",
         {"save", "cancel-save"},
         "n [x]",
         "unsaved,save,closed",
         "a b"},
        {"request gone from its collection is asked for",
         {"g*", "a"},
         1,
         {0},
         "",
         {"save"},
         "g [a]",
         "unsaved,save",
         "a b"},
        {"and saved where picked",
         {"g*", "a"},
         1,
         {0},
         "",
         {"save", "pick"},
         "[a]",
         "unsaved,save,closed",
         "a b g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        open(c.tabs);
        state.active_tab_index = c.active;
        std::int64_t after = 0;
        for (const TabItem& t : state.tabs) {
            if (tab_name(t) == c.activate_after) after = t.serial;
        }
        dialogs_.clear();
        asked(begin_close_tabs(c.close, after));
        for (const std::string& a : c.answers) answer(a);

        EXPECT_EQ(tabs_text(), c.tabs_after);
        EXPECT_EQ(dialogs_, c.dialogs);
        EXPECT_EQ(names(*c_), c.stored_in_c);
        if (state.tabs.empty()) {
            EXPECT_EQ(state.active_tab_index, -1);
        }
        // Every closed tab left the MRU list.
        EXPECT_EQ(state.mru.size(), state.tabs.size());
    }
}

// The queue names tabs, not the records they show: a queued tab that went while the dialog
// was open is not closed again in the shape of a new tab of the same record (the collection
// tab reopened on the same Collection, at the same address), nor is that tab activated.
TEST_F(CloseFlowTest, ANewTabOfAQueuedTabsRecordIsNotClosedInItsPlace) {
    open({"C", "n*", "x"});
    state.active_tab_index = 1;
    begin_close_tabs(std::vector<std::int64_t>{0, 1}, state.tabs[0].serial);
    ASSERT_EQ(tabs_text(), "C [n] x") << "waiting for the unsaved-changes dialog";
    const std::int64_t gone = state.tabs[0].serial;
    remove_tab(0);
    state.active_tab_index = 0;
    open_collection(c_);
    ASSERT_EQ(state.tabs.back().collection, c_);
    EXPECT_EQ(find_tab_by_serial(gone), -1);
    EXPECT_EQ(find_tab_by_payload(c_), 2);
    answer("discard");
    EXPECT_EQ(tabs_text(), "[x] C");
    EXPECT_EQ(mru_text(), "x C");
}

// The save queue names tabs too: a queued unsaved tab that went while a dialog was open is
// neither saved nor asked about, and its request is not read after it was freed.
TEST_F(CloseFlowTest, AQueuedUnsavedTabThatWentMeanwhileIsNotSaved) {
    open({"b*", "n*", "x"});
    state.active_tab_index = 2;
    begin_close_tabs(std::vector<std::int64_t>{0, 1, 2}, 0);
    ASSERT_EQ(state.close_flow.tabs_to_save.size(), 2u);
    remove_tab(0);  // b goes while the unsaved-changes dialog waits
    state.active_tab_index = 1;
    answer("save");
    ASSERT_EQ(state.close_flow.save_dialog_tab, state.tabs[0].serial) << "n is asked about";
    remove_tab(0);  // and n while Save to Collection waits
    state.active_tab_index = 0;
    add_request_to_collection(*c_, "n");
    answer("cancel-save");
    EXPECT_EQ(tabs_text(), "");
    EXPECT_EQ(names(*c_), "a b");
    EXPECT_EQ(c_->requests[1].url, "http://b") << "the gone tab's edit is not saved";
}

TEST_F(CloseFlowTest, SavingWritesTheTabIntoTheStoredRequestAndTheStore) {
    open({"a*"});
    state.active_tab_index = 0;
    begin_close_tabs(std::vector<std::int64_t>{0}, 0);
    save_and_close_pending_tabs();
    EXPECT_TRUE(state.tabs.empty());
    ASSERT_EQ(c_->requests.size(), 2u);
    EXPECT_EQ(c_->requests[0].url, "http://a/edited");
    EXPECT_FALSE(c_->requests[0].is_modified);
    // The store holds the new URL.
    const std::string urls = testing::sqlite_column(data_ / "tallowfern.db",
                                                    "SELECT url FROM requests ORDER BY position");
    EXPECT_EQ(urls, "http://a/edited\nhttp://b\n");
}

TEST_F(CloseFlowTest, CtrlSOnARequestGoneFromItsCollectionAsksForOne) {
    open({"g*"});
    Request& g = *state.tabs[0].request;
    EXPECT_FALSE(save_request_tab(g));
    EXPECT_TRUE(g.is_modified);  // nothing was written, nothing is lost
    save_request_tab_or_ask(state.tabs[0].serial);
    EXPECT_EQ(state.close_flow.save_dialog_tab, state.tabs[0].serial);
    EXPECT_FALSE(state.close_flow.save_dialog_from_close);
}

}  // namespace
}  // namespace tf
