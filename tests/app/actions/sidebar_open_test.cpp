// Stored requests opened from the sidebar after a restart show the URL they send, and a query
// written in an imported URL reaches the server and the exported file every time: a real
// store, the real HTTP layer and a loopback recorder.
#include "app/actions/sidebar_open.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "app/actions/action_hooks.h"
#include "app/actions/app_state.h"
#include "app/actions/imports.h"
#include "app/actions/jobs.h"
#include "app/actions/save_retry.h"
#include "app/actions/session_save.h"
#include "app/actions/session_save_thread.h"
#include "app/actions/session_schedule.h"
#include "app/actions/store_repair.h"
#include "app/actions/store_writer.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tabs.h"
#include "app/actions/tree.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/http/poll.h"
#include "app/http/send.h"
#include "app/interop/exporter.h"
#include "app/interop/importer.h"
#include "app/model/hash.h"
#include "app/model/record_json.h"
#include "app/store/repository.h"
#include "base/json.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"
#include "tests/support/store_damage.h"
#include "tests/support/tabs_fixture.h"

namespace tf {
namespace {

// Records every GET under /rec/.
class Recorder {
public:
    Recorder()
        : server_(std::make_unique<httplib::Server>(), [](httplib::Server& s,
                                                          test::LoopbackServer& self) {
              s.Get("/rec/.*", [&self](const httplib::Request& req, httplib::Response& res) {
                  self.record(req);
                  res.set_content("ok", "text/plain");
              });
          }) {}
    std::string base() const { return server_.base(); }
    // The request target of the one request that arrived since the last call.
    std::string take_target() {
        const std::vector<test::Recorded> seen = server_.recorded();
        server_.clear();
        EXPECT_EQ(seen.size(), 1u);
        return seen.empty() ? std::string() : seen.back().target;
    }

private:
    test::LoopbackServer server_;
};

class SidebarOpenTest : public testing::TabsTest {
protected:
    // The request of the active tab, sent and finished; the target that arrived.
    std::string send_active_tab() {
        Request& r = *state.tabs[static_cast<std::size_t>(state.active_tab_index)].request;
        EXPECT_TRUE(send_request(r, {state.config, nullptr, nullptr}));
        EXPECT_TRUE(http_wait_for_request(r, std::chrono::seconds(15)));
        {
            HttpLock lock = http_lock();
            EXPECT_EQ(r.status, RequestStatus::Success) << r.response.data;
        }
        return recorder_.take_target();
    }
    const Request& active_tab() const {
        return *state.tabs[static_cast<std::size_t>(state.active_tab_index)].request;
    }
    // The URL text without the server's address: what a field showing it asks for.
    std::string shown_target(const Request& r) const {
        const std::string base = recorder_.base();
        EXPECT_TRUE(r.url.starts_with(base)) << r.url;
        return r.url.substr(base.size());
    }
    void restart() {
        restart_state();
        load_workspaces();
        ASSERT_TRUE(state.records.store_loaded);
    }

    Recorder recorder_;
};

std::vector<std::string> rows_text(const Request& r) {
    std::vector<std::string> out;
    for (const QueryParam& q : r.query_params)
        out.push_back((q.disabled ? "!" : "") + q.key + "=" + q.value);
    return out;
}

// The URL of the index row and the query rows of the content row disagree in stores written
// before: the opened tab shows the URL it sends.
TEST_F(SidebarOpenTest, AStoredRequestShowsTheUrlItSends) {
    struct Case {
        const char* label;
        std::string url;  // after the server's address
        std::vector<QueryParam> rows;
        std::string shown;
        std::vector<std::string> shown_rows;
    };
    const std::vector<Case> cases = {
        {"a query and no rows", "/rec/p?z=9&w=8", {}, "/rec/p?z=9&w=8", {"z=9", "w=8"}},
        {"a query and other rows", "/rec/p?a=1", {{1, "b", "2", false}}, "/rec/p?b=2", {"b=2"}},
        {"rows and no query", "/rec/p", {{1, "x", "1", false}}, "/rec/p?x=1", {"x=1"}},
        {"only a disabled row", "/rec/p?q=1", {{1, "d", "1", true}}, "/rec/p?", {"!d=1"}},
        {"escapes the rows need",
         "/rec/p?v=a%26b&k%3Dx=c%23d",
         {},
         "/rec/p?v=a%26b&k%3Dx=c%23d",
         {"v=a&b", "k=x=c#d"}},
    };
    Collection* c = add_collection("C");
    for (const Case& k : cases) {
        Request& r = add_stored(*c, k.label, recorder_.base() + k.url);
        r.query_params = k.rows;
    }
    save_workspaces();
    for (const Request& r : c->requests) store_write_request_content(state.records.store.get(), r);

    restart();
    const Collection& loaded = *ws().collections[0];
    ASSERT_EQ(loaded.requests.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        open_stored_request(loaded.requests[i]);
        request_opens_finish();
        const Request& tab = active_tab();
        EXPECT_EQ(shown_target(tab), cases[i].shown);
        EXPECT_EQ(rows_text(tab), cases[i].shown_rows);
        EXPECT_FALSE(tab.is_modified);
        EXPECT_EQ(send_active_tab(), cases[i].shown);
    }
}

// A query written in an imported URL: a Postman "url" string, a Postman "request" string, a
// Postman "url" object with the query only in "raw" (alone, or beside "host" and "path"
// arrays), an Insomnia "url" with a query beside "parameters". It arrives when sent, is
// written to the exported file in "query" and in "raw", and arrives again when that file is
// imported.
TEST_F(SidebarOpenTest, AQueryInAnImportedUrlIsSentAndExported) {
    const std::string base = recorder_.base();
    const std::string postman =
        R"({"info":{"name":"P","schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},"item":[)"
        R"({"name":"url string","request":{"method":"GET","url":")" +
        base +
        R"(/rec/a?x=1&y=two%20words"}},)"
        R"({"name":"request string","request":")" +
        base +
        R"(/rec/b?z=9"},)"
        R"({"name":"raw only","request":{"method":"GET","url":{"raw":")" +
        base +
        R"(/rec/d?expand=owner&page=2"}}},)"
        R"({"name":"host and path arrays","request":{"method":"GET","url":{"raw":")" +
        base +
        R"(/rec/e?expand=owner#top","protocol":"http","host":["127","0","0","1"],"path":["rec","e"]}}}]})";
    const std::string insomnia =
        R"({"__export_format":4,"__export_source":"insomnia.desktop.app:v2023.5.8","resources":[)"
        R"({"_id":"wrk","_type":"workspace","name":"I"},)"
        R"({"_id":"req","parentId":"wrk","_type":"request","name":"insomnia","method":"GET","url":")" +
        base + R"(/rec/c?u=1","parameters":[{"name":"p","value":"2"}]}]})";
    const std::vector<std::pair<std::string, std::vector<std::string>>> files = {
        {postman,
         {"/rec/a?x=1&y=two%20words", "/rec/b?z=9", "/rec/d?expand=owner&page=2",
          "/rec/e?expand=owner"}},
        {insomnia, {"/rec/c?u=1&p=2"}},
    };
    for (const auto& [text, targets] : files) {
        CollectionFileImport imported = import_collection_bytes("in.json", text);
        ASSERT_TRUE(imported.collection) << imported.report.error_toast();
        ASSERT_TRUE(append_imported_collection(std::move(imported.collection)));
    }
    restart();
    ASSERT_EQ(ws().collections.size(), 2u);

    for (std::size_t f = 0; f < files.size(); ++f) {
        const Collection& c = *ws().collections[f];
        const std::vector<std::string>& targets = files[f].second;
        ASSERT_EQ(c.requests.size(), targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            SCOPED_TRACE(c.requests[i].name);
            open_stored_request(c.requests[i]);
            request_opens_finish();
            EXPECT_EQ(shown_target(active_tab()), targets[i]);
            EXPECT_EQ(send_active_tab(), targets[i]);
        }

        const std::string path = (data_ / ("export" + std::to_string(f) + ".json")).string();
        const FileExport exported = export_collection_file(c, path, read_stored_request);
        ASSERT_TRUE(exported.ok) << exported.report.error_toast();
        const std::string bytes = test::read_file(path);
        JsonValue doc;
        JsonError error;
        ASSERT_TRUE(json_parse(bytes, doc, error)) << error.message();
        const JsonValue* items = doc.find("item");
        ASSERT_TRUE(items && items->is_array());
        ASSERT_EQ(items->elements.size(), targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const JsonValue* url = items->elements[i].find("request")->find("url");
            ASSERT_TRUE(url);
            EXPECT_EQ(url->find("raw")->string, base + targets[i]);
            const JsonValue* query = url->find("query");
            ASSERT_TRUE(query && query->is_array()) << bytes;
            std::string pairs;
            for (const JsonValue& q : query->elements)
                pairs += (pairs.empty() ? "" : "&") + q.find("key")->string + "=" +
                         q.find("value")->string;
            const std::string& target = targets[i];
            EXPECT_EQ(pairs, target.substr(target.find('?') + 1));
        }

        // Read back: the exported file, imported, sends the same query.
        CollectionFileImport again = import_collection_bytes(path, bytes);
        ASSERT_TRUE(again.collection) << again.report.error_toast();
        ASSERT_TRUE(append_imported_collection(std::move(again.collection)));
        const Collection& back = *ws().collections.back();
        for (std::size_t i = 0; i < targets.size(); ++i) {
            open_stored_request(back.requests[i]);
            request_opens_finish();
            EXPECT_EQ(send_active_tab(), targets[i]);
        }
    }
}

// Holds every read of a stored request on its thread until let go.
class HeldReads {
public:
    HeldReads() {
        const std::shared_future<void> let_go = gate_.get_future().share();
        for (const JobKind kind : {JobKind::RequestOpen, JobKind::Duplicate})
            jobs_set_start_hook(kind, [let_go](const Job&) { let_go.wait(); });
    }
    ~HeldReads() {
        release();
        jobs_set_start_hook(JobKind::RequestOpen, nullptr);
        jobs_set_start_hook(JobKind::Duplicate, nullptr);
    }
    void release() {
        if (!released_) gate_.set_value();
        released_ = true;
    }

private:
    std::promise<void> gate_;
    bool released_ = false;
};

class StoredOpenTest : public testing::TabsTest {
protected:
    // A stored request "big" in collection "C" with a JSON body of `bytes`, headers and a
    // query; the store holds its content.
    const Request& stored_big(std::size_t bytes = 3u << 20) {
        Collection* c = add_collection("C");
        Request& r = add_stored(*c, "big", "http://127.0.0.1/big?q=1");
        r.body.type = BodyType::JSON;
        r.body.text = "[";
        while (r.body.text.size() < bytes) r.body.text += "{\"k\": \"value\", \"n\": 12},\n";
        r.body.text += "null]";
        r.headers.push_back({1, "X-One", "1", false});
        r.description = "about it";
        return reload_stored(*c, r);
    }
    static std::string stored_body(Ulid id) {
        Request read;
        if (store_read_request_content(state.records.store.get(), id, nullptr, read) !=
            ContentRead::Loaded)
            return "-";
        return read.body.text;
    }
    static void settle() {
        store_writer_flush();
        session_saver_flush();
        store_writer_report();
        session_take_save_outcomes();
        session_saver_flush();
    }
};

// The tab filled off the frame holds what a read on the main thread gives: the same request,
// the same baseline, not modified, and the session saved afterwards holds it.
TEST_F(StoredOpenTest, AReadOffTheFrameGivesTheTabAReadHereGives) {
    const Request& stored = stored_big();
    const std::unique_ptr<Request> here =
        load_stored_request_for_tab(state.records.store.get(), stored);
    ASSERT_NE(here, nullptr);
    open_stored_request(stored);
    ASSERT_EQ(state.tabs.size(), 1u);
    EXPECT_EQ(state.active_tab_index, 0);
    request_opens_finish();
    const Request& tab = *state.tabs[0].request;
    EXPECT_FALSE(tab.content_loading);
    EXPECT_EQ(tab.body.text, here->body.text);
    // After the body: everything but the query rows' ids, which each read makes afresh.
    const auto tail = [](std::string m) {
        return std::regex_replace(m.substr(m.find("null]")), std::regex(R"("id":\d+)"), "id");
    };
    EXPECT_EQ(tail(marshal_request(tab)), tail(marshal_request(*here)));
    EXPECT_EQ(tab.modification_hash, here->modification_hash);
    EXPECT_EQ(hash_request(tab), tab.modification_hash);
    EXPECT_FALSE(tab.is_modified);
    EXPECT_EQ(tab.collection, stored.collection);
    // The copy of the body the tab's saves share was made by the reading thread: the first
    // save copies none on the frame's thread.
    const auto shared = state.tab_body_texts.find(state.tabs[0].serial);
    ASSERT_NE(shared, state.tab_body_texts.end());
    EXPECT_EQ(*shared->second.text, tab.body.text);
    EXPECT_EQ(tab_body_text(state.tabs[0].serial, tab), shared->second.text);
    settle();
    EXPECT_NE(stored_session().find("about it"), std::string::npos);
}

// While the content is read: the tab shows at once and marked, and a save, a session save, a
// rename, a duplicate or a close writes nothing over what the store holds; what each does
// once the content is in.
TEST_F(StoredOpenTest, WhatHappensToATabWhileItIsRead) {
    struct Case {
        const char* name;
        void (*meanwhile)();  // done while the read is held
        std::size_t tabs_after;
        bool session_holds_it;
        bool modified_after;
    };
    const Case cases[] = {
        {"Ctrl+S",
         [] {
             EXPECT_EQ(save_request_tab_or_ask(state.tabs[0].serial), CloseFlowDialog::Unchanged);
         },
         1, true, false},
        {"a session save", [] { save_session_now(); }, 1, true, false},
        {"a rename",
         [] {
             static std::vector<std::string> told;
             told.clear();
             const ActionHooks before = action_hooks();
             ActionHooks hooks = before;
             hooks.tell = [](std::string_view m) { told.emplace_back(m); };
             set_action_hooks(hooks);
             rename_tab(state.tabs[0], "renamed");
             set_action_hooks(before);
             // The name typed is not kept: the user hears why.
             EXPECT_EQ(told, std::vector<std::string>{std::string(i18n_get(TAB_STILL_OPENING))});
         },
         1, true, false},
        {"a duplicate", [] { duplicate_request_tab(0); }, 1, true, false},
        {"a close",
         [] {
             const std::int64_t indices[] = {0};
             begin_close_tabs(indices, 0);
         },
         0, false, false},
        {"its stored request deleted",
         [] {
             delete_request(*state.records.workspaces[0].collections.back(),
                            state.tabs[0].request->id);
         },
         1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Request& stored = stored_big();
        const Ulid id = stored.id;
        const std::string body = stored_body(id);
        settle();
        const std::string session_before = stored_session();
        {
            HeldReads held;
            open_stored_request(stored);
            ASSERT_EQ(state.tabs.size(), 1u);
            EXPECT_TRUE(state.tabs[0].request->content_loading);
            EXPECT_TRUE(state.tabs[0].request->body.text.empty());
            EXPECT_FALSE(state.tabs[0].request->is_modified);
            c.meanwhile();
            settle();
            // Nothing of the stand-in reached the store.
            if (c.tabs_after == 0 || !c.modified_after) {
                EXPECT_EQ(stored_body(id), body);
            }
            EXPECT_EQ(stored_session(), session_before);
            EXPECT_EQ(state.tabs.size(), c.tabs_after);
            jobs_poll();  // the read is still held: nothing changes
            EXPECT_EQ(state.tabs.size(), c.tabs_after);
        }
        request_opens_finish();
        EXPECT_FALSE(request_opens_pending());
        settle();
        ASSERT_EQ(state.tabs.size(), c.tabs_after);
        if (c.tabs_after == 1) {
            const Request& tab = *state.tabs[0].request;
            EXPECT_FALSE(tab.content_loading);
            EXPECT_EQ(tab.body.text, body);
            EXPECT_EQ(tab.name, "big");
            EXPECT_EQ(tab.is_modified, c.modified_after);
        }
        const std::string session = stored_session();
        EXPECT_EQ(session.find("value") != std::string::npos, c.session_holds_it) << session.size();
        if (std::string_view(c.name) != "its stored request deleted") {
            EXPECT_EQ(stored_body(id), body);
        }
    }
}

// A rebuild of the store while a tab's content is read closes the reading thread's connection
// (after the read under way), and the content is read again from the new store: the tab shows
// it as stored, with no descriptor left on the replaced file.
TEST_F(StoredOpenTest, AReadThatARebuildOvertookIsMadeAgainOnTheNewStore) {
    const Request& stored = stored_big();
    const Ulid id = stored.id;
    const std::string body = stored_body(id);
    const std::uint64_t store_before = state.records.store_serial;
    {
        HeldReads held;
        open_stored_request(stored);
        ASSERT_TRUE(request_opens_pending());
        ASSERT_TRUE(store_damage_found(DamageFoundBy::LaterUse));
        ASSERT_NE(state.records.store_serial, store_before);
    }
    request_opens_finish();
    ASSERT_EQ(state.tabs.size(), 1u);
    const Request& tab = *state.tabs[0].request;
    EXPECT_FALSE(tab.content_loading);
    EXPECT_EQ(tab.body.text, body);
    EXPECT_FALSE(tab.is_modified);
    EXPECT_EQ(hash_request(tab), tab.modification_hash);
    EXPECT_EQ(testing::descriptors_of_replaced_stores(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tf
