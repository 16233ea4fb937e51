#include "app/actions/session_save_thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include "app/model/record_json.h"
#include "app/model/ulid.h"
#include "app/store/second_connection.h"
#include "app/store/session.h"
#include "app/store/store.h"
#include "app/store/transaction.h"
#include "base/json.h"
#include "base/log.h"
#include "base/worker_thread.h"

namespace tf {

namespace {

struct PendingSave {
    SessionSaveJob job;
    std::string db_path;
    std::uint64_t store_serial = 0;
};

// Everything the two threads share, under `mutex`.
struct Saver {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PendingSave> queue;
    bool busy = false;  // the thread is writing a save it took off the queue
    bool stopping = false;
    bool release = false;  // the thread is to close its connection (the store is replaced)
    std::vector<SessionSaveOutcome> outcomes;
    void (*wake)() = nullptr;
    std::function<void()> hook;
    std::thread thread;
    // The save in hand is superseded by the quit's last save: given up where it stands (read
    // by it while it runs).
    std::atomic<bool> superseded{false};
};

// Tests: called before a whole document is committed.
std::function<void()> g_commit_hook;

bool stopped(const std::atomic<bool>* stop) {
    return stop && stop->load(std::memory_order_acquire);
}

// A content the save writes into a row of its own, and the row's key.
struct Fresh {
    SessionContent* content;
    std::string key;
};

std::string new_content_key() {
    return std::string(SESSION_CONTENT_KEY_PREFIX) + ulid_encode(ulid_generate());
}

// Within the save's transaction: a content named by the key of a row the store does not hold
// is written again under a new key (added to `fresh`), and an entry kept from the restore
// whose row is gone is written without it (it reopens nothing either way). A key the store
// cannot be asked about stays named: its row is not dropped.
Result_Code name_only_stored_contents(sqlite3* db, const SessionSaveJob& job,
                                      std::vector<std::string>& keys, std::vector<Fresh>& fresh,
                                      const std::atomic<bool>* stop) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].empty()) continue;
        SessionContent* content = i < job.contents.size() ? job.contents[i].get() : nullptr;
        if (content && std::any_of(fresh.begin(), fresh.end(),
                                   [&](const Fresh& f) { return f.content == content; }))
            continue;
        bool present = false;
        if (store_has_meta(db, keys[i], present) != Result_Code::Ok || present) continue;
        if (!content) {
            logf(LogLevel::Warning,
                 "The stored tab's content %q is gone; its entry is kept without it", keys[i]);
            keys[i].clear();
            continue;
        }
        if (!session_content_json(*content, stop)) return Result_Code::Interrupt;
        logf(LogLevel::Warning, "The store lacks the tab's content %q; it is written again",
             keys[i]);
        keys[i] = new_content_key();
        fresh.push_back({content, keys[i]});
    }
    return Result_Code::Ok;
}

// Never destroyed: a thread still running when the process ends (exit() from a library)
// must not meet a destroyed joinable std::thread, which ends the program with an abort.
Saver& saver() {
    static Saver* s = new Saver;
    return *s;
}

void saver_loop() {
    // Writing a large session takes a core for a second or more: a save may finish a little
    // later, a frame should not.
    thread_give_way(SESSION_SAVER_THREAD_NAME, SESSION_SAVER_NICENESS_STEP);
    Saver& s = saver();
    SecondConnection connection;
    for (;;) {
        PendingSave p;
        std::function<void()> hook;
        {
            std::unique_lock lock(s.mutex);
            s.changed.wait(lock, [&] { return s.stopping || s.release || !s.queue.empty(); });
            if (s.release && s.queue.empty()) {
                connection.release();
                s.release = false;
                s.changed.notify_all();
                continue;
            }
            if (s.queue.empty()) break;  // stopping, nothing left
            p = std::move(s.queue.front());
            s.queue.pop_front();
            s.busy = true;
            hook = s.hook;
        }
        if (hook) hook();
        Result_Code rc = Result_Code::CantOpen;
        if (s.superseded.load(std::memory_order_acquire)) {
            rc = Result_Code::Interrupt;
        } else if (sqlite3* db = connection.for_path(p.db_path)) {
            rc = session_write_job(db, p.job, &s.superseded);
        } else {
            log(LogLevel::Error, "Failed to persist session");
        }
        void (*wake)() = nullptr;
        {
            std::lock_guard lock(s.mutex);
            s.outcomes.push_back({p.store_serial, rc, p.job.unreadable_key});
            s.busy = false;
            wake = s.wake;
        }
        s.changed.notify_all();
        if (wake) wake();
    }
}

}  // namespace

const std::string* session_content_json(SessionContent& content, const std::atomic<bool>* stop) {
    if (!content.written) {
        // Written out whole before it is kept: a stop leaves the content as it was.
        std::string json;
        if (content.copy) {
            const JsonWriteStop cut(stop);
            json = marshal_request_copy(*content.copy);
        }
        if (stopped(stop)) return nullptr;
        content.json = std::move(json);
        content.copy.reset();
        content.written = true;
    }
    return &content.json;
}

const std::string& session_content_json(SessionContent& content) {
    return *session_content_json(content, nullptr);
}

Result_Code session_write_job(sqlite3* db, const SessionSaveJob& job,
                              const std::atomic<bool>* stop) {
    Result_Code rc = Result_Code::Ok;
    if (job.order_only) {
        rc = store_save_session_order(db, job.order_json);
    } else {
        SessionParts parts;
        parts.active_tab_index = job.active_tab_index;
        parts.mru = job.mru;
        parts.generation = job.generation;
        parts.stop = stop;
        // The contents the store holds already are named again; the others get new keys, so
        // that the rows the last committed document names stay as they are until this commits.
        // Whether the store holds a row is asked in this save's transaction, not taken from
        // what earlier saves committed: a rebuilt store may lack it.
        std::vector<Fresh> fresh;
        std::vector<std::string> keys(job.tabs.size());
        for (std::size_t i = 0; i < job.tabs.size(); ++i) {
            parts.tabs.push_back(&job.tabs[i]);
            if (i >= job.contents.size() || !job.contents[i]) {
                keys[i] = job.tabs[i].content_key;
                continue;
            }
            SessionContent& content = *job.contents[i];
            if (!content.key.empty()) {
                keys[i] = content.key;
                continue;
            }
            if (!session_content_json(content, stop)) return Result_Code::Interrupt;
            keys[i] = new_content_key();
            fresh.push_back({&content, keys[i]});
        }
        // The contents, the document and its order row in one transaction: the row must never
        // name the new document with an older order, nor the document a content not there;
        // the unreadable document goes aside in the same.
        StoreTransaction tx(db, TransactionMode::Immediate);
        rc = tx.begun();
        if (rc == Result_Code::Ok) {
            if (job.unreadable_document) {
                rc = store_set_meta(db, job.unreadable_key, *job.unreadable_document);
                if (rc != Result_Code::Ok) {
                    logf(LogLevel::Error, "Failed to keep the unreadable session under %q: %v",
                         job.unreadable_key, rc);
                }
            }
            if (rc == Result_Code::Ok) rc = name_only_stored_contents(db, job, keys, fresh, stop);
            // A save superseded meanwhile (the lock may have been waited for, a large content
            // takes a while) writes nothing: it stops between contents. A statement writing a
            // large text cannot be interrupted; the document's costs little next to it.
            for (const Fresh& f : fresh) {
                if (rc == Result_Code::Ok && stopped(stop)) rc = Result_Code::Interrupt;
                if (rc == Result_Code::Ok)
                    rc = store_save_session_content(db, f.key, f.content->json);
            }
            // A kept entry whose row is gone is written without its key.
            std::deque<SessionTab> unkeyed;
            std::string document;
            if (rc == Result_Code::Ok) {
                for (std::size_t i = 0; i < keys.size(); ++i) {
                    if (!keys[i].empty() || job.tabs[i].content_key.empty()) continue;
                    if (i < job.contents.size() && job.contents[i]) continue;
                    SessionTab& bare = unkeyed.emplace_back(job.tabs[i]);
                    bare.content_key.clear();
                    parts.tabs[i] = &bare;
                }
                parts.content_keys.assign(keys.begin(), keys.end());
                document = session_document(parts);
            }
            if (rc == Result_Code::Ok && stopped(stop)) rc = Result_Code::Interrupt;
            if (rc == Result_Code::Ok) rc = store_save_session(db, document);
            if (rc == Result_Code::Ok) rc = store_save_session_order(db, job.order_json);
            if (rc == Result_Code::Ok) {
                std::vector<std::string_view> named(keys.begin(), keys.end());
                rc = store_drop_session_contents_except(db, named);
            }
            if (rc == Result_Code::Ok && g_commit_hook) g_commit_hook();
            if (rc == Result_Code::Ok) rc = tx.commit();
            if (rc != Result_Code::Ok) tx.rollback();
        }
        if (rc == Result_Code::Ok) {
            for (Fresh& f : fresh) f.content->key = std::move(f.key);
        }
        if (rc == Result_Code::Ok && job.unreadable_document) {
            logf(LogLevel::Warning, "Kept the unreadable session document under meta key %q",
                 job.unreadable_key);
        }
    }
    if (rc != Result_Code::Ok && rc != Result_Code::Interrupt) {
        logf(LogLevel::Error, "Failed to save session: %v", rc);
        log(LogLevel::Error, "Failed to persist session");
    }
    return rc;
}

void session_saver_start(void (*wake)()) {
    Saver& s = saver();
    std::lock_guard lock(s.mutex);
    s.wake = wake;
    if (s.thread.joinable()) return;
    s.stopping = false;
    s.thread = std::thread(saver_loop);
}

bool session_saver_running() {
    Saver& s = saver();
    std::lock_guard lock(s.mutex);
    return s.thread.joinable() && !s.stopping;
}

void session_saver_post(SessionSaveJob job, std::string db_path, std::uint64_t store_serial) {
    Saver& s = saver();
    {
        std::lock_guard lock(s.mutex);
        if (!job.order_only) {
            // A whole document supersedes every save still waiting; an unreadable document
            // one of them was to keep aside goes with the new one.
            for (PendingSave& p : s.queue) {
                if (p.job.unreadable_document && !job.unreadable_document) {
                    job.unreadable_document = std::move(p.job.unreadable_document);
                    job.unreadable_key = std::move(p.job.unreadable_key);
                }
            }
            s.queue.clear();
        }
        s.queue.push_back({std::move(job), std::move(db_path), store_serial});
    }
    s.changed.notify_all();
}

void session_saver_flush() {
    Saver& s = saver();
    std::unique_lock lock(s.mutex);
    if (!s.thread.joinable()) return;
    s.changed.wait(lock, [&] { return s.queue.empty() && !s.busy; });
}

void session_saver_release_store() {
    Saver& s = saver();
    std::unique_lock lock(s.mutex);
    if (!s.thread.joinable()) return;
    s.changed.wait(lock, [&] { return s.queue.empty() && !s.busy; });
    s.release = true;
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return !s.release || !s.thread.joinable(); });
}

void session_saver_supersede() {
    Saver& s = saver();
    {
        std::lock_guard lock(s.mutex);
        if (!s.thread.joinable()) return;
        s.superseded = true;
        // What waits is not written either; its memo is undone as for a save in hand.
        for (const PendingSave& p : s.queue)
            s.outcomes.push_back({p.store_serial, Result_Code::Interrupt, p.job.unreadable_key});
        s.queue.clear();
    }
    s.changed.notify_all();
}

void session_saver_stop() {
    Saver& s = saver();
    stop_worker_thread(s);
    s.superseded = false;
}

void session_saver_set_hook(std::function<void()> hook) {
    Saver& s = saver();
    std::lock_guard lock(s.mutex);
    s.hook = std::move(hook);
}

void session_set_commit_hook(std::function<void()> hook) {
    g_commit_hook = std::move(hook);
}

std::vector<SessionSaveOutcome> session_saver_take_outcomes() {
    Saver& s = saver();
    std::lock_guard lock(s.mutex);
    return std::exchange(s.outcomes, {});
}

}  // namespace tf
