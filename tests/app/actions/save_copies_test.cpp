// A save holds no frame however large the request's body: the frame's thread neither copies
// the body nor writes it out as a document when a request tab is saved (Ctrl+S, Save to
// Collection), when the session of open tabs is saved, or when the next frame takes the
// write's outcome. The store's writer and the session's saving thread make the documents from
// one read-only copy of the body, shared by every save of the tab until the body changes.
// Nor does it copy the body when a tab is duplicated (a thread makes the copy's body), when
// the tabs are reopened at start-up (the thread that reads the session makes them), or when a
// body is re-indented (Format, on a thread of its own) and typed into after. A body read off
// the frame comes with its line index, built by the thread that read it.
//
// Every allocation this thread makes of at least a body's size is counted: a copy of the body
// or a document holding it needs one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "app/actions/app_state.h"
#include "app/actions/collection_copies.h"
#include "app/actions/content_saves.h"
#include "app/actions/format_body.h"
#include "app/actions/imports.h"
#include "app/actions/save_retry.h"
#include "app/actions/session_save.h"
#include "app/actions/session_save_thread.h"
#include "app/actions/session_schedule.h"
#include "app/actions/session_startup.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_writer.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/model/hash.h"
#include "app/store/repository.h"
#include "app/store/session.h"
#include "app/store/store.h"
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
    // The same as open_bulky with a JSON body of about BODY_BYTES on one line.
    std::int64_t open_bulky_json() {
        const std::int64_t serial = open_bulky();
        Request& stored = *find_request_anywhere(tab(serial).id);
        stored.body.type = BodyType::JSON;
        stored.body.text = "[";
        while (stored.body.text.size() < BODY_BYTES) stored.body.text += "{\"a\":[1,\"b\"]},";
        stored.body.text += "0]";
        note_request_content(stored);
        save_workspaces();
        settle();
        free_tab(static_cast<std::int64_t>(state.tabs.size()) - 1);
        open_stored_request(stored);
        request_opens_finish();
        settle();
        return state.tabs.back().serial;
    }
    // A restart whose session is read as the start-up's reading thread reads it, and opened
    // (counted) as the frame loop opens it; the large allocations of the opening.
    int restart_counting_the_opening() {
        settle();
        restart_state();
        load_workspaces();
        PreparedSession prepared = session_prepare(session_load_stored());
        const int made = large_allocations_of([&] { session_apply(std::move(prepared)); });
        start_store_writer(nullptr);
        session_saver_start(nullptr);
        return made;
    }

    // What one frame of the session's schedule cost the frame's thread.
    struct FrameCost {
        int allocations = 0;       // large ones
        std::uint64_t hashed = 0;  // bytes of request bodies
    };
    // One frame's turn of the schedule (after drawing, and after the frame ended), `ms` after
    // the last one.
    FrameCost frame(std::int64_t ms) {
        clock_.now += ms * 1'000'000;
        FrameCost cost;
        const std::uint64_t before = request_body_bytes_hashed();
        cost.allocations = large_allocations_of([] {
            session_save_check();
            session_save_after_frame();
        });
        cost.hashed = request_body_bytes_hashed() - before;
        return cost;
    }
    static bool save_waits() {
        return state.session.save_pending || state.session.save_now || tab_body_steps_under_way();
    }
    // Frames of 16 ms until the session's save that an edit scheduled was handed over; once
    // it is due the clock stands still (the steps wait for a thread then, not for the clock),
    // for at most a minute. Each frame makes no large allocation and hashes at most a step of
    // body.
    void frames_until_saved() {
        const std::int64_t due = clock_.now + SESSION_SAVE_SOFT_DELAY;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int f = 0; save_waits(); ++f) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the save is not made";
            const bool still = clock_.now >= due;
            if (still) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const FrameCost cost = frame(still ? 0 : 16);
            EXPECT_EQ(cost.allocations, 0) << "frame " << f;
            EXPECT_LE(cost.hashed, MODIFIED_CHECK_STEP_BYTES) << "frame " << f;
        }
    }
    // The session's rows as stored: the document, then the order row (with the generation).
    std::string stored_rows() const {
        return stored_session() + "\n" +
               store_load_session_order(state.records.store.get()).value_or("");
    }
    // The same tabs saved again at once, knowing nothing of them: every request hashed and
    // every body copied anew, as a save did before bodies were worked on over frames.
    std::string rows_saved_at_once() {
        state.tab_body_texts.clear();
        state.session.written = SessionWriteMemo{};
        save_session_now();
        settle();
        return stored_rows();
    }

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
        bool hashes = true;     // the save may hash the body (else it is known)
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
         [](std::int64_t s) { save_request_tab_or_ask(s); }, 0, body + "y", false, false},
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
        const std::uint64_t hashed = request_body_bytes_hashed();
        EXPECT_EQ(large_allocations_of([&] { c.save(serial); }), c.copies);
        if (!c.hashes) {
            EXPECT_EQ(request_body_bytes_hashed(), hashed);
        }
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

// A duplicate of a tab with a large body copies none on the frame's thread (unless the body
// changed since the tab's last save: then the one copy its saves would make), the copy's tab
// shows it is opening until a thread made its body, and it is then the source's request under
// a new id with " (Copy)" after its name, never saved; after a restart it is there again.
TEST_F(SaveCopiesTest, ADuplicateCopiesNoBodyOnTheFramesThread) {
    const std::string body(BODY_BYTES, 'b');
    const struct Case {
        const char* name;
        std::function<void(std::int64_t serial)> before;
        int copies;
        std::string duplicated;  // the duplicate's body
    } cases[] = {
        {"after the session saved the body", [](std::int64_t) {}, 0, body},
        {"after an edit of the URL",
         [this](std::int64_t s) {
             tab(s).url += "x";
             request_mark_edited(tab(s));
         },
         0, body},
        {"right after an edit of the body",
         [this](std::int64_t s) {
             tab(s).body.text += "y";
             request_mark_edited(tab(s));
         },
         1, body + "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(true);
        const std::int64_t serial = open_bulky();
        c.before(serial);
        const Request& source = tab(serial);
        const std::size_t index = state.tabs.size() - 1;
        EXPECT_EQ(
            large_allocations_of([&] { duplicate_request_tab(static_cast<std::int64_t>(index)); }),
            c.copies);
        ASSERT_EQ(state.tabs.size(), index + 2);
        const std::int64_t copy_serial = state.tabs.back().serial;
        EXPECT_EQ(state.active_tab_index, static_cast<std::int64_t>(index + 1));
        EXPECT_TRUE(tab(copy_serial).content_loading);
        // The frame that fills it, and the session's save that waited for it.
        EXPECT_EQ(large_allocations_of([] { request_opens_finish(); }), 0);
        const Request& copy = tab(copy_serial);
        EXPECT_FALSE(copy.content_loading);
        EXPECT_EQ(copy.name, "bulky (Copy)");
        EXPECT_EQ(copy.body.text, c.duplicated);
        EXPECT_EQ(copy.body.type, source.body.type);
        EXPECT_EQ(copy.url, source.url);
        EXPECT_NE(copy.id, source.id);
        EXPECT_EQ(copy.collection, nullptr);
        EXPECT_TRUE(copy.is_modified);
        EXPECT_EQ(copy.modification_hash, u128(0));
        // Room to type into: a letter typed mid-text keeps its buffer.
        Request& typed = tab(copy_serial);
        const char* data = typed.body.text.data();
        const std::size_t mid = typed.body.text.size() / 2;
        EXPECT_EQ(large_allocations_of([&] { typed.body.text.insert(mid, "q"); }), 0);
        EXPECT_EQ(typed.body.text.data(), data);
        typed.body.text.erase(mid, 1);
        // The source is as it was, its store untouched.
        EXPECT_EQ(stored_body(source.id), body);
        // After a restart the duplicate is there, as it was.
        EXPECT_EQ(restart_counting_the_opening(), 0);
        ASSERT_EQ(state.tabs.size(), 2u);
        const Request& reopened = *state.tabs.back().request;
        EXPECT_EQ(reopened.name, "bulky (Copy)");
        EXPECT_EQ(reopened.body.text, c.duplicated);
        EXPECT_TRUE(reopened.is_modified);
        EXPECT_EQ(reopened.collection, nullptr);
        store_writer_reset();
        session_saver_stop();
    }
}

// A collection whose name is many megabytes long is duplicated off the frame: neither the
// choice nor the frame that adds the copy copies the name on the frame's thread (a thread reads
// it from the store and makes the copy's row), and the copy reaches the store with it whole.
TEST_F(SaveCopiesTest, ADuplicateOfACollectionOfALongNameCopiesNoNameOnTheFramesThread) {
    start(true);
    Collection* c = add_collection(std::string(BODY_BYTES, 'n'));
    add_stored(*c, "one", "http://x/one");
    save_workspaces();
    settle();
    EXPECT_EQ(large_allocations_of([&] { EXPECT_EQ(duplicate_collection(*c), nullptr); }), 0);
    EXPECT_EQ(large_allocations_of([] { collection_copies_finish(); }), 0);
    ASSERT_EQ(ws().collections.size(), 2u);
    const Collection& copy = *ws().collections.back();
    EXPECT_NE(copy.id, c->id);
    EXPECT_EQ(copy.name, c->name);
    EXPECT_EQ(names(copy), "one");
    settle();
    std::vector<Workspace> stored;
    Ulid active;
    ASSERT_TRUE(store_load(state.records.store.get(), stored, active));
    ASSERT_EQ(stored.front().collections.size(), 2u);
    EXPECT_EQ(stored.front().collections.back()->id, copy.id);
    EXPECT_EQ(stored.front().collections.back()->name, c->name);
    EXPECT_EQ(names(*stored.front().collections.back()), "one");
}

// The tabs reopened at start-up are made whole by the thread that reads the session: opening
// them copies no body on the frame's thread, nor do the first saves after it, and each is what
// was saved: its body, its URL, its mark and its baseline.
// A request imported in this run keeps its body in the tree: opening it from the sidebar
// copies none of it on the frame's thread, whether its content has reached the store or
// still waits for the store's writer; a content missing from the store (a failed write) is
// made from the tree's record, which then holds the only body, on the frame (the body and
// the copy its saves share). The tab holds the body either way.
TEST_F(SaveCopiesTest, ARequestImportedInThisRunOpensWithoutCopyingItsBody) {
    const std::string body(BODY_BYTES, 'i');
    const struct Case {
        const char* name;
        std::function<void(Ulid id)> before;
        int copies;  // when the tab is filled
    } cases[] = {
        {"its content in the store", [](Ulid) { settle(); }, 0},
        {"its content waiting for the store's writer", [](Ulid) {}, 0},
        {"its content missing from the store",
         [](Ulid id) {
             settle();
             const std::string sql =
                 "DELETE FROM request_contents WHERE request_id='" + ulid_encode(id) + "'";
             ASSERT_EQ(
                 sqlite3_exec(state.records.store.get(), sql.c_str(), nullptr, nullptr, nullptr),
                 SQLITE_OK);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(true);
        auto imported = std::make_unique<Collection>();
        imported->id = ulid_generate();
        imported->name = "Imported";
        Request q;
        q.id = ulid_generate();
        q.name = "bulky";
        q.method = HttpMethod::Post;
        q.url = "http://x/imported";
        q.body.type = BodyType::Text;
        q.body.text = body;
        q.collection = imported.get();
        imported->requests.push_back(std::move(q));
        ASSERT_TRUE(append_imported_collection(std::move(imported)));
        const Request& stored = ws().collections.back()->requests[0];
        ASSERT_EQ(stored.body.text.size(), BODY_BYTES) << "the tree keeps an import's bodies";
        c.before(stored.id);
        EXPECT_EQ(large_allocations_of([&] { open_stored_request(stored); }), 0);
        EXPECT_TRUE(state.tabs.back().request->content_loading);
        EXPECT_EQ(large_allocations_of([] { request_opens_finish(); }), c.copies);
        const Request& tab = *state.tabs.back().request;
        EXPECT_FALSE(tab.content_loading);
        EXPECT_EQ(tab.body.text, body);
        EXPECT_EQ(tab.method, HttpMethod::Post);
        EXPECT_EQ(tab.collection, ws().collections.back().get());
        settle();
        tabs_reset();
    }
}

TEST_F(SaveCopiesTest, ReopenedTabsCopyNoBodyOnTheFramesThreadAndAreWhatWasSaved) {
    const std::string body(BODY_BYTES, 'b');
    const struct Case {
        const char* name;
        std::function<void(std::int64_t serial)> before;
        std::string url_suffix;
        std::string body_suffix;
        bool modified;
    } cases[] = {
        {"as stored", [](std::int64_t) {}, "", "", false},
        {"its body edited and not saved",
         [this](std::int64_t s) {
             tab(s).body.text += "e";
             request_mark_edited(tab(s));
         },
         "", "e", true},
        {"its URL edited and not saved",
         [this](std::int64_t s) {
             tab(s).url += "u";
             request_mark_edited(tab(s));
         },
         "u", "", true},
        // A URL whose query the rows do not hold is aligned on the reading thread.
        {"its URL with a query its rows lack",
         [this](std::int64_t s) {
             tab(s).url += "?q=1";
             request_mark_edited(tab(s));
         },
         "?q=1", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(true);
        const std::int64_t serial = open_bulky();
        c.before(serial);
        save_session_now();
        const Request& before = tab(serial);
        const Ulid id = before.id;
        const std::string url = before.url;
        const u128 baseline = before.modification_hash;
        EXPECT_EQ(url, "http://x/bulky" + c.url_suffix);

        EXPECT_EQ(restart_counting_the_opening(), 0);
        ASSERT_EQ(state.tabs.size(), 1u);
        const std::int64_t reopened = state.tabs.back().serial;
        Request& r = tab(reopened);
        EXPECT_EQ(r.id, id);
        EXPECT_EQ(r.url, url);
        EXPECT_EQ(r.body.text, body + c.body_suffix);
        EXPECT_EQ(r.is_modified, c.modified);
        EXPECT_EQ(r.modification_hash, baseline);
        ASSERT_NE(find_request_anywhere(id), nullptr);
        EXPECT_EQ(r.collection, find_request_anywhere(id)->collection);
        EXPECT_EQ(request_unsaved(r), c.modified);
        // The session's next saves, with nothing changed and after an edit of the URL,
        // copy no body either.
        EXPECT_EQ(large_allocations_of([] { save_session_now(); }), 0);
        r.url += "z";
        request_mark_edited(r);
        EXPECT_EQ(large_allocations_of([] { save_session_now(); }), 0);
        // Room to type into.
        const char* data = r.body.text.data();
        EXPECT_EQ(large_allocations_of([&] { r.body.text.insert(r.body.text.size() / 2, "q"); }),
                  0);
        EXPECT_EQ(r.body.text.data(), data);
        settle();
        const std::string session = stored_session();
        EXPECT_NE(session.find(url + "z\\\""), std::string::npos);
        store_writer_reset();
        session_saver_stop();
    }
}

// Format of a large body re-indents it on a thread of its own: the frame's thread copies
// no body to start it, to take its result or at the session's next save, and the first letter
// typed after keeps the buffer (it has room). The result is what a Format on the frame makes,
// and it is in the session after a restart. A body changed meanwhile keeps the change, and a
// tab closed meanwhile takes nothing.
TEST_F(SaveCopiesTest, AFormatOfALargeBodyCopiesNoBodyOnTheFramesThread) {
    const struct Case {
        const char* name;
        // Made after Format was started and before its result is taken.
        std::function<void(std::int64_t serial)> meanwhile;
        bool formatted;
    } cases[] = {
        {"nothing meanwhile", [](std::int64_t) {}, true},
        {"the body typed into meanwhile",
         [this](std::int64_t s) {
             tab(s).body.text.insert(1, " ");
             request_mark_edited(tab(s));
         },
         false},
        {"the tab closed meanwhile",
         [](std::int64_t) { free_tab(static_cast<std::int64_t>(state.tabs.size()) - 1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(true);
        const std::int64_t serial = open_bulky_json();
        const std::string before = tab(serial).body.text;
        // What Format makes of it on the frame's thread (a request in no tab).
        Request inline_request;
        inline_request.body.type = BodyType::JSON;
        inline_request.body.text = before;
        format_request_body(inline_request);
        const std::string want = inline_request.body.text;
        ASSERT_GT(want.size(), before.size());

        EXPECT_EQ(large_allocations_of([&] { format_request_body(tab(serial)); }), 0);
        EXPECT_TRUE(format_body_pending());
        c.meanwhile(serial);
        const std::string changed = request_of_tab(serial) ? tab(serial).body.text : "";
        EXPECT_EQ(large_allocations_of([] { format_body_finish(); }), 0);
        EXPECT_FALSE(format_body_pending());
        if (!c.formatted) {
            if (request_of_tab(serial)) {
                EXPECT_EQ(tab(serial).body.text, changed);
            }
            store_writer_reset();
            session_saver_stop();
            continue;
        }
        Request& r = tab(serial);
        EXPECT_EQ(r.body.text, want);
        EXPECT_TRUE(r.is_modified);
        // The first letter typed, and the session's save after it.
        const char* data = r.body.text.data();
        const std::size_t mid = r.body.text.size() / 2;
        EXPECT_EQ(large_allocations_of([&] { r.body.text.insert(mid, "q"); }), 0);
        EXPECT_EQ(r.body.text.data(), data);
        r.body.text.erase(mid, 1);
        EXPECT_EQ(large_allocations_of([] { save_session_now(); }), 0);
        // After a restart the tab holds the formatted body, still unsaved.
        EXPECT_EQ(restart_counting_the_opening(), 0);
        ASSERT_EQ(state.tabs.size(), 1u);
        EXPECT_EQ(state.tabs.back().request->body.text, want);
        EXPECT_TRUE(state.tabs.back().request->is_modified);
        EXPECT_EQ(stored_body(state.tabs.back().request->id), before);
        store_writer_reset();
        session_saver_stop();
    }
}

// An edit of a request whose body is large, and the session's save it schedules: no frame
// copies, allocates or hashes the whole body; the hash and the copy the saves share are made a
// step a frame, and what is stored is what a save made at once stores, byte for byte.
TEST_F(SaveCopiesTest, TheSessionsSaveAfterAnEditOfALargeBodyHoldsNoFrame) {
    const std::string body(BODY_BYTES, 'b');
    const std::size_t mid = BODY_BYTES / 2;
    const struct Case {
        const char* name;
        std::function<void(Request&)> edit;
        std::string stored;  // the body the session holds after it
        bool new_copy;       // the saves share a new copy of the body
    } cases[] = {
        {"a letter added at its end", [](Request& r) { r.body.text += 'x'; }, body + "x", true},
        {"a letter typed in its middle", [mid](Request& r) { r.body.text.insert(mid, "x"); },
         body.substr(0, mid) + "x" + body.substr(mid), true},
        {"a letter typed over another", [mid](Request& r) { r.body.text[mid] = 'y'; },
         body.substr(0, mid) + "y" + body.substr(mid + 1), true},
        {"an edit of its URL", [](Request& r) { r.url += "/more"; }, body, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(true);
        const std::int64_t serial = open_bulky();
        Request& r = tab(serial);
        const std::shared_ptr<const std::string> shared = tab_body_text(serial, r);
        const std::uint64_t hashed = request_body_bytes_hashed();
        c.edit(r);
        EXPECT_EQ(large_allocations_of([&] { request_mark_edited(r); }), 0);
        EXPECT_EQ(request_body_bytes_hashed(), hashed);
        frames_until_saved();
        EXPECT_TRUE(r.is_modified);
        EXPECT_EQ(r.body.text, c.stored);
        // The saves share the body as it is: the one they shared when it did not change.
        const std::shared_ptr<const std::string> now = tab_body_text(serial, r);
        EXPECT_EQ(*now, c.stored);
        EXPECT_EQ(now != shared, c.new_copy);
        settle();
        const std::string stepped = stored_rows();
        EXPECT_NE(stepped.find(r.url + "\\\""), std::string::npos);
        EXPECT_EQ(rows_saved_at_once(), stepped);
        // After a restart the tab holds the edited request.
        const std::string url = r.url;
        restart_counting_the_opening();
        ASSERT_EQ(state.tabs.size(), 1u);
        EXPECT_EQ(state.tabs[0].request->body.text, c.stored);
        EXPECT_EQ(state.tabs[0].request->url, url);
        store_writer_reset();
        session_saver_stop();
    }
}

// Whatever happens while the steps are under way, the session holds the body as it is: an edit
// restarts them, typing without a pause delays the save at most a little, the save at quit
// ends them at once, a new connection to the store gets the whole session, and a tab closed
// or all tabs reset drop them.
TEST_F(SaveCopiesTest, WhatHappensDuringTheStepsOfALargeBody) {
    const std::string body(BODY_BYTES, 'b');
    const struct Case {
        const char* name;
        // After the first letter and one frame; the session's rows are then read as a restart
        // reads them.
        std::function<void(std::int64_t serial)> meanwhile;
        std::string restored;  // the body of the tab reopened after it; "-": no tab
    } cases[] = {
        {"another letter",
         [this](std::int64_t s) {
             tab(s).body.text += 'y';
             request_mark_edited(tab(s));
             frames_until_saved();
         },
         body + "xy"},
        {"the program quits",
         [](std::int64_t) {
             session_saver_stop();
             persist_session(SessionWrite::Complete);
         },
         body + "x"},
        {"letters typed on every frame, for longer than a save may wait",
         [this](std::int64_t s) {
             const std::int64_t until =
                 clock_.now + SESSION_SAVE_HARD_DELAY + SESSION_SAVE_STEPS_WAIT;
             std::string typed = "x";
             std::string saved;
             while (clock_.now <= until + 16'000'000) {
                 tab(s).body.text += 'z';
                 typed += 'z';
                 request_mark_edited(tab(s));
                 const bool due = state.session.save_now;
                 frame(16);
                 if (due && !state.session.save_now) saved = typed;
             }
             // Saved once, at the end of the wait, with the letters typed until then.
             EXPECT_GT(saved.size(), 1u);
             settle();
             const std::string stored = stored_session();
             EXPECT_NE(stored.find(std::string(64, 'b') + saved + "\\\""), std::string::npos);
             tab(s).body.text.resize(BODY_BYTES + saved.size());
             request_mark_edited(tab(s));
             frames_until_saved();
         },
         ""},
        {"the store closed and opened again",
         [this](std::int64_t) {
             store_writer_reset();
             session_saver_stop();
             store_close();
             ASSERT_TRUE(ensure_store_open());
             store_mark_loaded(state.records.store.get());
             state.records.store_loaded = true;
             start_store_writer(nullptr);
             session_saver_start(nullptr);
             frames_until_saved();
         },
         ""},
        {"the tab closed",
         [this](std::int64_t) {
             free_tab(0);
             save_session_now();
             EXPECT_FALSE(tab_body_steps_under_way());
             frame(16);
         },
         "-"},
        {"the tabs reset",
         [this](std::int64_t) {
             tabs_reset();
             frames_until_saved();
             save_session_now();
         },
         "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(true);
        const std::int64_t serial = open_bulky();
        tab(serial).body.text += 'x';
        request_mark_edited(tab(serial));
        frame(16);
        ASSERT_TRUE(tab_body_steps_under_way());
        c.meanwhile(serial);
        std::string restored = c.restored;
        if (restored.empty()) restored = tab(serial).body.text;  // as typed
        if (restored != "-") {
            // What the steps saved is what a save made at once saves.
            settle();
            const std::string rows = stored_rows();
            EXPECT_EQ(rows_saved_at_once(), rows);
        }
        settle();
        restart_counting_the_opening();
        if (restored == "-") {
            EXPECT_TRUE(state.tabs.empty());
        } else {
            ASSERT_EQ(state.tabs.size(), 1u);
            EXPECT_EQ(state.tabs[0].request->body.text, restored);
        }
        store_writer_reset();
        session_saver_stop();
    }
}

// A large body read off the frame, for a tab opened from the store or reopened at a restart,
// comes with its line index built by the reading thread and tagged with the body's version,
// so that the editor that shows it scans nothing.
TEST_F(SaveCopiesTest, ALargeBodyReadOffTheFrameComesWithItsLineIndex) {
    start(true);
    collection_ = add_collection("C");
    Request& stored = add_stored(*collection_, "lines", "http://x/lines");
    stored.body.type = BodyType::Text;
    while (stored.body.text.size() < BODY_BYTES) stored.body.text += "a line of the body\r\n\n";
    const std::string body = stored.body.text;
    note_request_content(stored);
    save_workspaces();
    settle();
    std::vector<std::uint32_t> starts{0};
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\n') starts.push_back(static_cast<std::uint32_t>(i + 1));
    }
    const auto expect_index = [&](const Request& r) {
        ASSERT_TRUE(r.body.text == body);
        EXPECT_EQ(r.body.line_index.version, r.body.text_version);
        EXPECT_TRUE(line_index_fits(r.body.line_index, r.body.text));
        EXPECT_TRUE(r.body.line_index.starts == starts);
    };
    open_stored_request(stored);
    request_opens_finish();
    settle();
    {
        SCOPED_TRACE("opened from the store");
        expect_index(*state.tabs.back().request);
    }
    restart_counting_the_opening();
    ASSERT_EQ(state.tabs.size(), 1u);
    {
        SCOPED_TRACE("reopened at a restart");
        expect_index(*state.tabs.back().request);
    }
    store_writer_reset();
    session_saver_stop();
}

}  // namespace
}  // namespace tf::testing
