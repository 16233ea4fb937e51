// A request's row and its content document are saved in one write of the store's writer
// thread: every way a request is saved into a collection (a save of its tab, Save to
// Collection, a new request in a collection, Duplicate of a request or a collection) leaves
// both old when the write cannot be made, and both new once it is; the frame's thread writes
// neither.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "app/actions/collection_copies.h"
#include "app/actions/content_saves.h"
#include "app/actions/save_retry.h"
#include "app/actions/session_schedule.h"
#include "app/actions/store_writer.h"
#include "app/actions/tabs.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "tests/support/tabs_fixture.h"

namespace tf::testing {
namespace {

class RequestSavesTest : public TabsTest {
protected:
    void TearDown() override {
        store_writer_reset();
        TabsTest::TearDown();
    }
    std::filesystem::path store() const { return data_ / "tallowfern.db"; }
    std::string sql(const std::string& text) { return sqlite_column(store(), text, true); }

    // "<method>|<body>" as the store holds request `id`: "-" for a missing row or document.
    std::string stored(Ulid id) {
        const std::string text = ulid_encode(id);
        std::string method = sql("SELECT method FROM requests WHERE id='" + text + "'");
        if (method.empty()) method = "-\n";
        method.pop_back();
        Request read;
        const ContentRead r =
            store_read_request_content(state.records.store.get(), id, nullptr, read);
        return method + "|" + (r == ContentRead::Loaded ? read.body.text : "-");
    }
    // The store refuses every content document, as a write that cannot be made.
    void refuse_contents(bool refuse) {
        for (const char* verb : {"INSERT", "UPDATE"}) {
            const std::string name = std::string("refuse_") + verb;
            sql(refuse ? "CREATE TRIGGER " + name + " BEFORE " + verb +
                             " ON request_contents BEGIN SELECT RAISE(ABORT, 'refused'); END"
                       : "DROP TRIGGER " + name);
        }
    }
    // The writes handed over have ended and their outcomes are taken, as in the next frame.
    static void settle() {
        store_writer_flush();
        store_writer_report();
    }

    // A stored request "stored" (GET, body "OLD") in collection "C", both in the store.
    Request& stored_request() {
        collection_ = add_collection("C");
        Request& r = add_stored(*collection_, "stored", "http://x/");
        r.body.type = BodyType::Text;
        r.body.text = "OLD";
        note_request_content(r);
        save_workspaces();
        settle();
        EXPECT_EQ(stored(r.id), "0|OLD");
        return r;
    }

    Collection* collection_ = nullptr;
};

// What one way of saving did: the request it saved and how the store must hold it once the
// write is made.
struct Saved {
    Ulid id;
    std::string before;  // while the write cannot be made
    std::string after;
};

TEST_F(RequestSavesTest, ARequestsRowAndItsContentAreBothOldOrBothNew) {
    const struct Case {
        const char* name;
        std::function<Saved()> act;
    } cases[] = {
        {"a save of its tab, method and body changed",
         [this] {
             Request& tab = open_request("stored", &stored_request());
             tab.method = HttpMethod::Post;
             tab.body.text = "NEW";
             request_mark_edited(tab);
             refuse_contents(true);
             save_request_tab(tab);
             return Saved{tab.id, "0|OLD", "1|NEW"};
         }},
        {"Save to Collection",
         [this] {
             stored_request();
             Request& tab = open_request("typed");
             tab.method = HttpMethod::Post;
             tab.body.type = BodyType::Text;
             tab.body.text = "NEW";
             request_mark_edited(tab);
             refuse_contents(true);
             open_save_request_dialog(state.tabs.back().serial, false);
             add_request_to_collection(*collection_, "Kept");
             return Saved{tab.id, "-|-", "1|NEW"};
         }},
        {"a new request in a collection",
         [this] {
             stored_request();
             refuse_contents(true);
             create_collection_request(*collection_);
             return Saved{state.tabs.back().request->id, "-|-", "0|"};
         }},
        {"Duplicate of a request",
         [this] {
             const Ulid id = stored_request().id;
             refuse_contents(true);
             const Request* copy = duplicate_collection_request(*collection_, id);
             return Saved{copy ? copy->id : Ulid(), "-|-", "0|OLD"};
         }},
        {"Duplicate of a collection",
         [this] {
             stored_request();
             refuse_contents(true);
             const Collection* copy = duplicate_collection(*collection_);
             const bool one = copy && copy->requests.size() == 1;
             return Saved{one ? copy->requests[0].id : Ulid(), "-|-", "0|OLD"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart_state();
        load_workspaces();
        start_store_writer(nullptr);
        const Saved saved = c.act();
        ASSERT_FALSE(saved.id.is_zero());
        settle();
        EXPECT_EQ(stored(saved.id), saved.before);
        EXPECT_TRUE(save_health_failure(SaveTarget::Contents).has_value());
        for (const TabItem& t : state.tabs) {
            if (t.kind == TabKind::Request && t.request->id == saved.id) {
                EXPECT_TRUE(t.request->is_modified) << "the tab is shown as saved";
            }
        }

        // The write that failed is tried again, and lands whole.
        refuse_contents(false);
        store_writer_retry();
        settle();
        EXPECT_EQ(stored(saved.id), saved.after);
        EXPECT_FALSE(save_health_failure(SaveTarget::Contents).has_value());
        EXPECT_FALSE(request_content_waiting(saved.id));
        for (const TabItem& t : state.tabs) {
            if (t.kind == TabKind::Request && t.request->id == saved.id) {
                EXPECT_FALSE(t.request->is_modified);
            }
        }
        store_writer_reset();
    }
}

// The rows written through the records' own connection (the frame's thread's).
int g_main_writes = 0;
void count_main_write(void*, int, const char*, const char* table, sqlite3_int64) {
    if (std::string_view(table) == "request_contents" || std::string_view(table) == "requests")
        ++g_main_writes;
}

TEST_F(RequestSavesTest, WithTheWriterRunningTheFramesThreadWritesNoRowAndNoContent) {
    Request& base = stored_request();
    start_store_writer(nullptr);
    g_main_writes = 0;
    sqlite3_update_hook(state.records.store.get(), count_main_write, nullptr);
    Request& tab = open_request("stored", &base);
    tab.body.text = std::string(1 << 20, 'b');
    request_mark_edited(tab);
    ASSERT_TRUE(save_request_tab(tab));
    EXPECT_FALSE(tab.is_modified);
    settle();
    duplicate_collection_request(*collection_, tab.id);
    create_collection_request(*collection_);
    settle();
    sqlite3_update_hook(state.records.store.get(), nullptr, nullptr);
    EXPECT_EQ(g_main_writes, 0);
    EXPECT_EQ(stored(tab.id), "0|" + std::string(1 << 20, 'b'));
    EXPECT_FALSE(tab.is_modified);
}

}  // namespace
}  // namespace tf::testing
