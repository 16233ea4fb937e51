// A save holds no frame however large the request's body: the frame's thread neither copies
// the body nor writes it out as a document when a request tab is saved (Ctrl+S, Save to
// Collection), when the session of open tabs is saved, or when the next frame takes the
// write's outcome. The store's writer and the session's saving thread make the documents from
// one read-only copy of the body, shared by every save of the tab until the body changes.
//
// Every allocation this thread makes of at least a body's size is counted: a copy of the body
// or a document holding it needs one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/save_retry.h"
#include "app/actions/session.h"
#include "app/actions/session_saver.h"
#include "app/actions/session_schedule.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_writer.h"
#include "app/actions/tabs.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/store/repository.h"
#include "tests/support/large_allocations.h"
#include "tests/support/tabs_fixture.h"

constexpr std::size_t BODY_BYTES = std::size_t(8) << 20;

namespace tf::testing {
namespace {

// The large allocations `act` made on this thread.
int large_allocations_of(const std::function<void()>& act) {
    return large_allocations_during(BODY_BYTES, act);
}

class SaveCopiesTest : public TabsTest {
protected:
    void TearDown() override {
        store_writer_reset();
        TabsTest::TearDown();
    }
    // A start as the program makes it: the store loaded, the tabs restored, both writing
    // threads running. `fresh`: on a new store.
    void start(bool fresh = false) {
        restart_state();
        if (fresh) {
            for (const char* end : {"", "-wal", "-shm"})
                std::filesystem::remove(data_ / (std::string("tallowfern.db") + end));
        }
        load_workspaces();
        session_restore_at_startup();
        start_store_writer(nullptr);
        session_saver_start(nullptr);
    }
    // Every write handed over has ended and its outcome is taken, as in a later frame.
    static void settle() {
        store_writer_flush();
        session_saver_flush();
        store_writer_report();
        session_take_save_outcomes();
        session_saver_flush();
    }
    // The body the store holds for request `id`; "-" when its document cannot be read.
    static std::string stored_body(Ulid id) {
        Request read;
        const ContentRead r =
            store_read_request_content(state.records.store.get(), id, nullptr, read);
        return r == ContentRead::Loaded ? read.body.text : "-";
    }
    // The stored request "bulky" in collection "C", its body of BODY_BYTES in the store, open
    // in the active tab; its serial.
    std::int64_t open_bulky() {
        collection_ = add_collection("C");
        Request& stored = add_stored(*collection_, "bulky", "http://x/bulky");
        stored.body.type = BodyType::Text;
        stored.body.text.assign(BODY_BYTES, 'b');
        note_request_content(stored);
        save_workspaces();
        settle();
        open_stored_request(stored);
        request_opens_finish();
        settle();
        return state.tabs.back().serial;
    }
    Request& tab(std::int64_t serial) { return *request_of_tab(serial); }

    Collection* collection_ = nullptr;
};

TEST_F(SaveCopiesTest, TheFramesThreadCopiesNoBodyAtASave) {
    const std::string body(BODY_BYTES, 'b');
    const struct Case {
        const char* name;
        // Made before the count: what the user did before the save.
        std::function<void(std::int64_t serial)> before;
        // The save, counted.
        std::function<void(std::int64_t serial)> save;
        int copies;  // large allocations the save may make on the frame's thread
        std::string stored;
        bool modified = false;  // the tab is still unsaved after it
    } cases[] = {
        {"Ctrl+S after an edit of the URL",
         [this](std::int64_t s) {
             tab(s).url += "x";
             request_mark_edited(tab(s));
         },
         [](std::int64_t s) { save_request_tab_or_ask(s); }, 0, body},
        {"Ctrl+S after an edit of the body that the session saved",
         [this](std::int64_t s) {
             tab(s).body.text += "y";
             request_mark_edited(tab(s));
             save_session_now();
         },
         [](std::int64_t s) { save_request_tab_or_ask(s); }, 0, body + "y"},
        // The body changed since the tab's last save: one copy, which the document and the
        // session's save share.
        {"Ctrl+S right after an edit of the body",
         [this](std::int64_t s) {
             tab(s).body.text += "z";
             request_mark_edited(tab(s));
         },
         [](std::int64_t s) { save_request_tab_or_ask(s); }, 1, body + "z"},
        {"the session's save after an edit of the URL",
         [this](std::int64_t s) {
             tab(s).url += "x";
             request_mark_edited(tab(s));
         },
         [](std::int64_t) { save_session_now(); }, 0, body, true},
        {"the next frame taking the outcome of Ctrl+S",
         [this](std::int64_t s) {
             tab(s).url += "x";
             request_mark_edited(tab(s));
             save_request_tab_or_ask(s);
             store_writer_flush();
         },
         [](std::int64_t) { store_writer_report(); }, 0, body},
        {"Save to Collection of a large new tab",
         [this](std::int64_t) {
             Request& typed = open_request("typed");
             typed.body.type = BodyType::Text;
             typed.body.text.assign(BODY_BYTES, 't');
             request_mark_edited(typed);
             save_session_now();
             open_save_request_dialog(state.tabs.back().serial, false);
         },
         [this](std::int64_t) { add_request_to_collection(*collection_, "kept"); }, 0,
         std::string(BODY_BYTES, 't')},
        {"Ctrl+S of a restored tab",
         [this](std::int64_t) {
             settle();
             start();
             Request& restored = *state.tabs.back().request;
             restored.url += "x";
             request_mark_edited(restored);
         },
         [](std::int64_t) { save_request_tab_or_ask(state.tabs.back().serial); }, 0, body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(true);
        const std::int64_t serial = open_bulky();
        c.before(serial);
        EXPECT_EQ(large_allocations_of([&] { c.save(serial); }), c.copies);
        settle();
        const Request& saved = *state.tabs.back().request;
        EXPECT_EQ(saved.is_modified, c.modified);
        EXPECT_EQ(stored_body(saved.id), c.stored);
        // The session holds the tab as it is.
        const std::string session = stored_session();
        EXPECT_NE(session.find(std::string(64, c.stored[0])), std::string::npos);
        EXPECT_NE(session.find(saved.url + "\\\""), std::string::npos) << saved.url;
        store_writer_reset();
        session_saver_stop();
    }
}

}  // namespace
}  // namespace tf::testing
