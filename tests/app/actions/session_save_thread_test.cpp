// The saving thread of the session against a real store: a save is written by it while the
// caller goes on, it runs nicer than the caller, the saves land in order and come back after a
// restart, and a full disk is told to the user (once a minute while it lasts, and once when saving
// works again), for the open tabs and for the tree alike.
#include "app/actions/session_save_thread.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/session_save.h"
#include "app/actions/session_schedule.h"
#include "app/actions/session_startup.h"
#include "app/actions/tree_saves.h"
#include "app/actions/workspaces_load.h"
#include "app/model/request_copy.h"
#include "app/store/repository.h"
#include "app/store/save_health.h"
#include "app/store/session.h"
#include "app/store/sqlite_addons.h"
#include "app/store/store.h"
#include "base/worker_thread.h"
#include "tests/support/gate.h"
#include "tests/support/priority.h"
#include "tests/support/tabs_fixture.h"

namespace tf {
namespace {

namespace fs = std::filesystem;
using testing::sqlite_column;
using testing::TabsTest;

class SessionSaverTest : public TabsTest {
protected:
    // The next start with the saving thread running, as the program has it.
    void restart_with_saver() {
        restart_state();
        load_workspaces();
        session_restore_at_startup();
        session_saver_start(nullptr);
    }
    // Waits for the saving thread and reports what it did, as the next frame does.
    static void written() {
        session_saver_flush();
        session_take_save_outcomes();
    }
};

// A statement through a connection of the test's own.
void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
}

// The session as `db` reads it, its contents in the document.
std::string session_row(sqlite3* db) {
    return testing::whole_stored_session(db);
}

// A library that ends the process with exit() while the saving thread runs (Xlib's default
// error handler does): the thread must not turn that into an abort with a crash report.
TEST_F(SessionSaverTest, AnExitWhileTheThreadRunsEndsNormally) {
    // A fresh process, not a fork of this one (a sanitizer refuses threads after a fork).
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            session_saver_start(nullptr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(SessionSaverTest, ASaveIsWrittenByTheSavingThreadWhileTheCallerGoesOn) {
    restart_with_saver();
    Request& a = open_request("a");
    a.url = "http://first";
    request_mark_edited(a);
    save_session_now();
    session_saver_flush();
    ASSERT_NE(stored_session().find("http://first"), std::string::npos);

    // Another connection holds the write lock: a save written by the caller would wait here
    // for it (and give up after the store's time-out).
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((data_ / "tallowfern.db").c_str(), &other), SQLITE_OK);
    exec(other, "BEGIN IMMEDIATE");
    a.url = "http://second";
    request_mark_edited(a);
    save_session_now();
    Request& b = open_request("b");
    b.url = "http://third";
    request_mark_edited(b);
    state.active_tab_index = 1;
    save_session_now();
    const std::string meanwhile = session_row(other);
    EXPECT_NE(meanwhile.find("http://first"), std::string::npos);
    EXPECT_EQ(meanwhile.find("http://second"), std::string::npos);
    exec(other, "COMMIT");
    sqlite3_close(other);

    written();
    const std::string stored = stored_session();
    EXPECT_NE(stored.find("http://second"), std::string::npos);
    EXPECT_NE(stored.find("http://third"), std::string::npos);
    EXPECT_TRUE(save_health_take_notices().empty());

    // A tab switch only moves the order; the restart reads both.
    state.active_tab_index = 0;
    save_session_now();
    restart_with_saver();
    ASSERT_EQ(state.tabs.size(), 2u);
    EXPECT_EQ(state.tabs[0].request->url, "http://second");
    EXPECT_EQ(state.tabs[1].request->url, "http://third");
    EXPECT_EQ(state.active_tab_index, 0);
}

// The body text the saves of the tab `serial` share, as the last one left it.
const std::string* saved_body_copy(std::int64_t serial) {
    const auto it = state.tab_body_texts.find(serial);
    return it == state.tab_body_texts.end() ? nullptr : it->second.text.get();
}

TEST_F(SessionSaverTest, AnEditOutsideTheBodyReusesTheBodyTheLastSaveCopied) {
    restart_with_saver();
    Request& a = open_request("a");
    const std::int64_t serial = state.tabs.back().serial;
    const std::string body(300'000, 'b');
    a.body.type = BodyType::Text;
    a.body.text = body;
    request_mark_edited(a);
    save_session_now();
    const std::string* first = saved_body_copy(serial);
    ASSERT_NE(first, nullptr);

    // Each row: an edit, whether the body's copy is the one before, the body then stored.
    struct Row {
        const char* what;
        void (*edit)(Request&);
        bool same_copy;
        std::string body;
    };
    const Row rows[] = {
        {"the URL", [](Request& r) { r.url = "http://edited"; }, true, body},
        {"the name", [](Request& r) { r.name = "renamed"; }, true, body},
        {"the body", [](Request& r) { r.body.text += "c"; }, false, body + "c"},
        {"the URL again", [](Request& r) { r.url = "http://edited/again"; }, true, body + "c"},
        {"the body back", [](Request& r) { r.body.text.pop_back(); }, false, body},
    };
    const std::string* before = first;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.edit(a);
        request_mark_edited(a);
        save_session_now();
        const std::string* now = saved_body_copy(serial);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now == before, row.same_copy);
        EXPECT_EQ(*now, row.body);
        before = now;
        session_saver_flush();
        // The request document is a string inside the session document: its quotes escaped.
        EXPECT_NE(stored_session().find("\\\"" + row.body + "\\\""), std::string::npos);
    }
    restart_with_saver();
    ASSERT_EQ(state.tabs.size(), 1u);
    EXPECT_EQ(state.tabs[0].request->url, "http://edited/again");
    EXPECT_EQ(state.tabs[0].request->name, "renamed");
    EXPECT_EQ(state.tabs[0].request->body.text, body);
}

// The niceness of each thread of this process named `name`, read from /proc.
std::vector<int> niceness_of_threads_named(const std::string& name) {
    std::vector<int> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        if (line != name) continue;
        std::ifstream stat_file(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
        // After the name in parentheses: state, then 15 numbers, then the niceness.
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 0; i < 17; ++i) rest >> field;
        out.push_back(std::stoi(field));
    }
    return out;
}

TEST_F(SessionSaverTest, TheSavingThreadRunsNicerThanTheThreadThatStartedIt) {
    errno = 0;
    const int caller = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    ASSERT_EQ(errno, 0);
    restart_with_saver();
    Request& a = open_request("a");
    a.url = "http://written-by-the-saver";
    request_mark_edited(a);
    save_session_now();
    session_saver_flush();
    ASSERT_NE(stored_session().find("http://written-by-the-saver"), std::string::npos);

    const std::vector<int> nice = niceness_of_threads_named(SESSION_SAVER_THREAD_NAME);
    ASSERT_EQ(nice.size(), 1u);
    EXPECT_EQ(nice[0], std::min(caller + SESSION_SAVER_NICENESS_STEP, 19));
    // Only that thread: the caller keeps its own.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), caller);
}

// Unmounts the small filesystem when the test ends, after the store on it was closed.
struct TmpfsGuard {
    std::string dir;
    ~TmpfsGuard() {
        testing::reset_app_state();
        ::umount2(dir.c_str(), MNT_DETACH);
    }
};

// Fills the filesystem of `path` until it has no room left.
void fill(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const int err = errno;
    ::close(fd);
    ASSERT_EQ(err, ENOSPC);
}

TEST_F(SessionSaverTest, AFullDiskIsToldOnceAMinuteAndItsEndOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs as the data folder";
    restart_state();
    std::filesystem::remove_all(data_);
    std::filesystem::create_directories(data_);
    if (::mount("tmpfs", data_.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    TmpfsGuard guard{data_.string()};

    restart_with_saver();
    Request& r = open_request("typed");
    save_session_now();
    written();
    ASSERT_TRUE(save_health_take_notices().empty());

    fill(data_ / "filler");
    r.body.type = BodyType::Text;
    r.body.text = std::string(300'000, 'y');
    request_mark_edited(r);
    save_session_now();
    written();
    std::vector<SaveNotice> told = save_health_take_notices();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].target, SaveTarget::Session);
    EXPECT_EQ(told[0].kind, SaveNoticeKind::Failed);
    EXPECT_EQ(told[0].reason, "database or disk is full");
    EXPECT_EQ(stored_session().find("yyyy"), std::string::npos);  // the last session stays

    // Failing again within the minute says nothing more.
    r.body.text += "z";
    request_mark_edited(r);
    save_session_now();
    written();
    EXPECT_TRUE(save_health_take_notices().empty());

    // The tree's save has its own notice.
    Collection* c = add_collection("Big");
    c->description = std::string(300'000, 'd');
    save_workspaces();
    told = save_health_take_notices();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].target, SaveTarget::Tree);
    EXPECT_EQ(told[0].kind, SaveNoticeKind::Failed);
    EXPECT_EQ(told[0].reason, "database or disk is full");

    // Room again: each says once that it works.
    std::filesystem::remove(data_ / "filler");
    save_session_now();
    written();
    save_workspaces();
    told = save_health_take_notices();
    const std::vector<SaveNotice> back = {{SaveTarget::Session, SaveNoticeKind::Recovered, ""},
                                          {SaveTarget::Tree, SaveNoticeKind::Recovered, ""}};
    EXPECT_EQ(told, back);
    EXPECT_NE(stored_session().find(std::string(300'000, 'y') + "z"), std::string::npos);
    save_session_now();
    written();
    EXPECT_TRUE(save_health_take_notices().empty());
}

// The quit's last save, as an ordinary user quits: the quitting thread cannot raise the saving
// thread's priority again, so the save that thread holds is given up and the last one is
// written by the quitting thread at its own priority, whole, with the unreadable document the
// saves carry still kept aside. Nothing is told of the save given up.
TEST_F(SessionSaverTest, TheQuitGivesUpTheSaveInHandAndWritesTheLastOneAtItsOwnPriority) {
    const std::string unreadable = R"({"tabs":"not a list","mru":[]})";
    const struct {
        const char* what;
        bool unreadable_kept;  // the stored document could not be read, nor kept at the start
    } cases[] = {{"tabs alone", false}, {"an unreadable document to keep", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.unreadable_kept) {
            ASSERT_EQ(store_save_session(state.records.store.get(), unreadable), Result_Code::Ok);
            restart_state();
            ASSERT_TRUE(ensure_store_open());  // guarded: the tree is not loaded yet
            session_restore_at_startup();
            load_workspaces();
            session_saver_start(nullptr);
        } else {
            restart_with_saver();
        }
        testing::Gate gate;
        session_saver_set_hook([&gate] { gate.hold(); });
        std::mutex mutex;
        std::vector<int> committed_at;  // the niceness of each thread that committed a document
        session_set_commit_hook([&] {
            std::lock_guard lock(mutex);
            committed_at.push_back(testing::own_niceness());
        });

        Request& a = open_request("a");
        a.body.type = BodyType::Text;
        a.body.text = std::string(200'000, 'q') + "the end";
        request_mark_edited(a);
        save_session_now();
        gate.wait_until_held();  // the saving thread has it in hand, and gave way at its start

        const int quitting = testing::own_niceness();
        {
            const testing::WithoutSysNice ordinary_user;
            if (threads_take_back_priority()) {
                gate.open();
                GTEST_SKIP() << "this thread may raise a thread's priority again";
            }
            session_saver_supersede();
            gate.open();
            session_saver_stop();
            persist_session(SessionWrite::Complete);
        }
        session_saver_set_hook(nullptr);
        session_set_commit_hook(nullptr);

        ASSERT_EQ(committed_at.size(), 1u);
        EXPECT_EQ(committed_at[0], quitting);
        EXPECT_TRUE(save_health_take_notices().empty());
        EXPECT_NE(stored_session().find(std::string(200'000, 'q') + "the end"), std::string::npos);
        EXPECT_EQ(testing::sqlite_column(data_ / "tallowfern.db",
                                         "SELECT value FROM meta WHERE key LIKE "
                                         "'session.unreadable.%'"),
                  c.unreadable_kept ? unreadable + "\n" : "");
        restart_with_saver();
        ASSERT_EQ(state.tabs.size(), 1u);
        EXPECT_EQ(state.tabs[0].request->body.text, std::string(200'000, 'q') + "the end");
    }
}

// A save given up writes nothing and leaves its content to be written out by the next one.
TEST_F(SessionSaverTest, ASaveGivenUpWritesNothing) {
    restart_with_saver();
    Request& a = open_request("a");
    a.url = "http://before";
    request_mark_edited(a);
    persist_session();
    const std::string before = stored_session();
    ASSERT_NE(before.find("http://before"), std::string::npos);

    auto content = std::make_shared<SessionContent>();
    a.url = "http://given-up";
    a.body.type = BodyType::Text;
    a.body.text = std::string(9 << 20, 'g');  // longer than a few pieces
    content->copy = request_copy(a, nullptr);
    SessionSaveJob job;
    job.tabs.push_back(SessionTab{});
    job.tabs[0].kind = "request";
    job.contents.push_back(content);
    job.order_json = "{}";
    const std::atomic<bool> stop{true};
    EXPECT_EQ(session_write_job(state.records.store.get(), job, &stop), Result_Code::Interrupt);
    EXPECT_EQ(stored_session(), before);
    EXPECT_FALSE(content->written);
    ASSERT_NE(content->copy, nullptr);
    EXPECT_EQ(session_content_json(*content).find("http://given-up") != std::string::npos, true);
}

// The content key of each tab of the stored document, in order ("" for one in the document).
std::vector<std::string> content_keys(sqlite3* db) {
    Session session;
    std::string error;
    std::vector<std::string> keys;
    EXPECT_TRUE(session_from_json(store_load_session(db).value_or(""), session, error)) << error;
    for (const SessionTab& tab : session.tabs) keys.push_back(tab.content_key);
    return keys;
}

// Three large tabs reopened from the store, a few letters typed into one, and the quit while
// the saving thread has the save after them in hand (as an ordinary user quits: it is given up
// and the quitting thread writes the last one). That save writes the edited tab's content
// alone: the rows of the others stay as the last committed save left them (a content written
// again gets a new key), the document names them, and the next start reopens every tab as it
// was. A kill at any point of that save (here: with everything written, just before its
// commit) leaves the session the last committed save left, whole and readable.
TEST_F(SessionSaverTest, TheQuitWritesOnlyTheContentThatChangedAndAKillLosesNothing) {
    restart_with_saver();
    for (int i = 0; i < 3; ++i) {
        Request& r = open_request("big " + std::to_string(i));
        r.body.type = BodyType::Text;
        r.body.text = std::string(2 << 20, static_cast<char>('a' + i)) + " end";
        request_mark_edited(r);
    }
    persist_session();
    restart_with_saver();
    ASSERT_EQ(state.tabs.size(), 3u);
    const std::string committed = stored_session();
    const std::vector<std::string> before = content_keys(state.records.store.get());
    ASSERT_EQ(before.size(), 3u);
    for (const std::string& key : before) EXPECT_EQ(key.rfind("session.content.", 0), 0u) << key;

    Request& edited = *state.tabs[1].request;
    edited.body.text += "xyz";
    body_text_replaced(edited.body);
    request_mark_edited(edited);
    std::vector<std::string> names, bodies;
    for (const TabItem& tab : state.tabs) {
        names.push_back(tab.request->name);
        bodies.push_back(tab.request->body.text);
    }

    const fs::path db = data_ / "tallowfern.db";
    const fs::path killed = data_ / "killed";
    fs::create_directories(killed);
    testing::Gate gate;
    session_saver_set_hook([&gate] { gate.hold(); });
    // What a kill just before the commit leaves on disk: the files as they are then.
    session_set_commit_hook([&] {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const fs::path from = db.string() + suffix;
            if (fs::exists(from))
                fs::copy_file(from, killed / ("tallowfern.db" + std::string(suffix)),
                              fs::copy_options::overwrite_existing);
        }
    });
    save_session_now();
    gate.wait_until_held();
    session_saver_supersede();
    gate.open();
    session_saver_stop();
    persist_session(SessionWrite::Complete);
    session_saver_set_hook(nullptr);
    session_set_commit_hook(nullptr);

    const std::vector<std::string> after = content_keys(state.records.store.get());
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_NE(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(sqlite_column(db, "SELECT count(*) FROM meta WHERE key LIKE 'session.content.%'"),
              "3\n")
        << "the replaced content's row went with the save";
    EXPECT_LT(std::stoul(sqlite_column(db, "SELECT length(value) FROM meta WHERE key='session'")),
              4096u);
    restart_with_saver();
    ASSERT_EQ(state.tabs.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(state.tabs[i].request->name, names[i]);
        EXPECT_EQ(state.tabs[i].request->body.text, bodies[i]);
        EXPECT_EQ(state.tabs[i].request->is_modified, true);
    }

    // The files a kill left: the last committed session, every tab as it was before the edit.
    restart_state();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::remove(db.string() + suffix);
        if (fs::exists(killed / ("tallowfern.db" + std::string(suffix))))
            fs::copy_file(killed / ("tallowfern.db" + std::string(suffix)), db.string() + suffix);
    }
    restart_with_saver();
    EXPECT_EQ(stored_session(), committed);
    ASSERT_EQ(state.tabs.size(), 3u);
    EXPECT_EQ(state.tabs[1].request->body.text, std::string(2 << 20, 'b') + " end");
}

// A store that lacks a content row the last committed save wrote (a rebuilt store, a row
// removed behind the program's back): the next save that writes the document asks the store
// in its own transaction and writes the content again, so the document never names a row the
// store lacks, whether the save is written here or by the saving thread. A save that named
// the row from memory would have the next start lose the tab.
TEST_F(SessionSaverTest, ASaveWritesTheContentsItsDocumentNamesThatTheStoreLacks) {
    for (const bool thread : {false, true}) {
        SCOPED_TRACE(thread ? "the saving thread" : "this thread");
        restart_state();
        load_workspaces();
        session_restore_at_startup();
        if (thread) session_saver_start(nullptr);
        state.tabs.clear();
        state.active_tab_index = -1;
        Request& a = open_request("a");
        a.body.type = BodyType::Text;
        a.body.text = std::string(50'000, 'a');
        request_mark_edited(a);
        save_session_now();
        written();
        const fs::path db = data_ / "tallowfern.db";
        ASSERT_EQ(sqlite_column(db, "SELECT count(*) FROM meta WHERE key LIKE 'session.content.%'"),
                  "1\n");
        sqlite_column(db, "DELETE FROM meta WHERE key LIKE 'session.content.%'", true);
        ASSERT_EQ(sqlite_column(db, "SELECT count(*) FROM meta WHERE key LIKE 'session.content.%'"),
                  "0\n");

        // Another tab: the document is written again, the first tab's content unchanged.
        open_request("b");
        save_session_now();
        written();
        EXPECT_FALSE(save_health_failure(SaveTarget::Session).has_value());
        Session stored;
        std::string error;
        const std::string document =
            sqlite_column(db, "SELECT value FROM meta WHERE key='session'");
        ASSERT_TRUE(session_from_json(document.substr(0, document.size() - 1), stored, error))
            << error;
        ASSERT_EQ(stored.tabs.size(), 2u);
        for (const SessionTab& t : stored.tabs) {
            EXPECT_EQ(
                sqlite_column(db, "SELECT count(*) FROM meta WHERE key='" + t.content_key + "'"),
                "1\n")
                << t.content_key;
        }
        session_saver_stop();
        restart_state();
        load_workspaces();
        session_restore_at_startup();
        ASSERT_EQ(state.tabs.size(), 2u);
        EXPECT_EQ(state.tabs[0].request->body.text, std::string(50'000, 'a'));
    }
}

// A session an older build saved holds each tab's content in its document: it opens, and the
// first save puts the contents in rows of their own.
TEST_F(SessionSaverTest, ASessionOfAnOlderBuildOpens) {
    restart_with_saver();
    Request& a = open_request("a");
    a.url = "http://older/a";
    a.body.type = BodyType::Text;
    a.body.text = "the \"body\"\nof a";
    request_mark_edited(a);
    open_request("b").url = "http://older/b";
    persist_session();
    const std::string whole = stored_session();
    ASSERT_NE(whole.find("\"content\":\"{"), std::string::npos) << whole;
    ASSERT_EQ(store_save_session(state.records.store.get(), whole), Result_Code::Ok);
    ASSERT_EQ(
        execute(state.records.store.get(), "DELETE FROM meta WHERE key LIKE 'session.content.%'"),
        Result_Code::Ok);

    restart_with_saver();
    ASSERT_EQ(state.tabs.size(), 2u);
    EXPECT_EQ(state.tabs[0].request->url, "http://older/a");
    EXPECT_EQ(state.tabs[0].request->body.text, "the \"body\"\nof a");
    EXPECT_EQ(state.tabs[1].request->url, "http://older/b");
    persist_session(SessionWrite::Complete);
    for (const std::string& key : content_keys(state.records.store.get()))
        EXPECT_EQ(key.rfind("session.content.", 0), 0u) << key;
    restart_with_saver();
    ASSERT_EQ(state.tabs.size(), 2u);
    EXPECT_EQ(state.tabs[0].request->body.text, "the \"body\"\nof a");
    EXPECT_EQ(state.tabs[1].request->url, "http://older/b");
}

}  // namespace
}  // namespace tf
