#include "app/actions/store_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/save_retry.h"
#include "app/store/purge.h"
#include "app/store/second_connection.h"
#include "app/store/store.h"
#include "app/store/variable_edits.h"
#include "base/log.h"
#include "base/worker_thread.h"

namespace tf {

namespace {

struct Pending {
    StoreWrite write;
    std::string db_path;
    // When a write stopped to be made again with later ones was first taken in hand (else
    // never set): how long the writes joined to it have waited.
    std::chrono::steady_clock::time_point first_taken{};
    // When it (the first of the writes joined in it) was handed over.
    std::chrono::steady_clock::time_point posted{};
    // It edits an environment's variables.
    bool edits_variables = false;
};
// Shared between the queue and the thread that writes it: a write in hand stays alive while
// the main thread drops or rebuilds the queue around it.
using PendingPtr = std::shared_ptr<const Pending>;

// Everything the two threads share, under `mutex`.
struct Writer {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PendingPtr> queue;  // the first is being written, or failed
    bool busy = false;             // the thread writes the first of the queue
    bool purging = false;          // the thread removes a batch of a purge (the queue empty)
    bool stalled = false;          // the first failed: nothing is written until a retry
    bool stopping = false;
    // The quit: the thread ends after the write in hand, and the quitting thread makes the rest.
    bool hand_over = false;
    bool held = false;     // nothing is written: the store file is being replaced
    bool release = false;  // the thread is to close its connection (then clears this)
    // Writes of the tree for a store of a lower serial are dropped: that store was replaced by
    // one rebuilt from the records (store_writer_drop_tree_writes).
    std::uint64_t dropped_below = 0;
    // Requests of deleted collections may wait in the store at `purge_path`: removed a batch
    // at a time whenever no write waits.
    bool purge = false;
    std::string purge_path;
    std::vector<StoreWriteOutcome> outcomes;
    void (*wake)() = nullptr;
    std::function<void()> hook;
    std::function<void()> purge_hook;
    std::thread thread;
    // The write in hand is to stop (read by it while it runs) and to be made again together
    // with the next, which edits the same environment; since when it (or the first of the
    // writes it joins) is in hand.
    std::atomic<bool> stop_in_hand{false};
    std::chrono::steady_clock::time_point in_hand_since{};
    std::chrono::steady_clock::time_point last_post{};  // the last write handed over
};

int g_round_depth = 0;       // main thread: StoreWriteRound objects alive
std::uint64_t g_serial = 0;  // main thread: the last serial given

// Never destroyed: a thread it owns must not turn an exit() into an abort.
Writer& writer() {
    static Writer& w = *new Writer;
    return w;
}

// A store another connection holds (an import's transaction) is waited for, in steps, so
// that a stop is seen; while stopping, the last wait's outcome stands.
constexpr auto BUSY_PAUSE = std::chrono::milliseconds(50);

// A write in hand that edits an environment's variables is stopped for each later edit of that
// environment and made again together with it, so that a burst of edits, however long, is
// written once, after its last edit. Only a write stopped and begun again for this long since
// it was first taken is let finish, so that edits that never end still reach the store.
constexpr auto STOP_LIMIT = std::chrono::seconds(20);

// A write that edits an environment's variables waits this long for the next write after it
// (the next key of a burst typed in a cell), and no longer than the most after it was handed
// over: the burst is written once, not stopped and begun again for each key.
constexpr auto BURST_PAUSE = std::chrono::milliseconds(150);
constexpr auto BURST_MOST = std::chrono::milliseconds(1000);

// Whether two writes of the tree may be made as one (one after the other, to one store).
bool tree_writes_join(const Pending& a, const Pending& b) {
    return a.write.target == SaveTarget::Tree && b.write.target == SaveTarget::Tree &&
           !a.write.tree.empty() && !b.write.tree.empty() && a.db_path == b.db_path &&
           a.write.store_serial == b.write.store_serial;
}

// Whether `p` is a write of the tree for a store that was replaced since. Under the mutex.
bool dropped(const Writer& w, const Pending& p) {
    return p.write.target == SaveTarget::Tree && p.write.store_serial < w.dropped_below;
}

// The write `a` made together with `b`, which was handed over after it.
PendingPtr joined_writes(const Pending& a, const Pending& b,
                         std::chrono::steady_clock::time_point first_taken) {
    Pending p{a.write, a.db_path, first_taken, a.posted, a.edits_variables || b.edits_variables};
    p.write.tree.insert(p.write.tree.end(), b.write.tree.begin(), b.write.tree.end());
    p.write.joined.push_back(b.write.serial);
    p.write.joined.insert(p.write.joined.end(), b.write.joined.begin(), b.write.joined.end());
    return std::make_shared<const Pending>(std::move(p));
}

// Whether `later` edits the variables of an environment whose variables `earlier` edits: made
// together, the environment's document is read and written once.
bool edit_one_environment(const Pending& earlier, const Pending& later) {
    for (const auto& part : later.write.tree) {
        for (const TreeRow& r : part->rows) {
            if (!variable_edit_joins(r)) continue;
            for (const auto& before : earlier.write.tree) {
                for (const TreeRow& e : before->rows) {
                    if (variable_edit_joins(e) && e.id == r.id) return true;
                }
            }
        }
    }
    return false;
}

bool edits_variables(const StoreWrite& write) {
    for (const auto& part : write.tree) {
        for (const TreeRow& r : part->rows) {
            if (variable_edit_joins(r)) return true;
        }
    }
    return false;
}

// Until when the first write waiting waits for more edits of a burst to join it (a time
// passed: it is written now). Under the mutex.
std::chrono::steady_clock::time_point burst_end(const Writer& w) {
    const Pending& first = *w.queue.front();
    if (!first.edits_variables || w.stopping) return {};
    return std::min(w.last_post + BURST_PAUSE, first.posted + BURST_MOST);
}

// Makes a write through `db`; a stop asked for ends a write of the tree early (Interrupt).
Result_Code make_write(const StoreWrite& write, sqlite3* db, const std::atomic<bool>* stop) {
    if (write.tree.empty()) return write.write ? write.write(db) : Result_Code::Misuse;
    const Result_Code rc = store_apply_tree_writes(db, write.tree, stop);
    // A store held elsewhere is waited for, and a stop is made again: no failure.
    if (rc != Result_Code::Ok && !result_is_busy(rc) && rc != Result_Code::Interrupt)
        log(LogLevel::Error, "Failed to save workspaces to the local store");
    return rc;
}

// The outcome of a write for each write it was made of. Under the mutex.
void tell_outcome(Writer& w, const StoreWrite& write, Result_Code rc) {
    if (!write.told) return;
    w.outcomes.push_back(
        {write.target, write.workspace, rc, write.serial, false, write.store_serial});
    for (std::uint64_t serial : write.joined)
        w.outcomes.push_back({write.target, write.workspace, rc, serial, true, write.store_serial});
}

// Whether the thread has a batch of a purge to remove: only when no write waits (a failed one
// included) and the store file stays. Under the mutex.
bool purge_due(const Writer& w) {
    return w.purge && w.queue.empty() && !w.held && !w.stopping;
}

// One batch of a purge, on the thread, between writes. A store another connection holds is
// tried again after a pause; any other failure (logged) ends the purge until the next write of
// the tree. Called and returns under the mutex (`lock`).
void purge_one_batch(Writer& w, SecondConnection& connection, std::unique_lock<std::mutex>& lock) {
    const std::string path = w.purge_path;
    const std::function<void()> hook = w.purge_hook;
    w.purging = true;  // a release of the store waits for the batch
    lock.unlock();
    if (hook) hook();
    bool more = false;
    sqlite3* db = connection.for_path(path);
    const Result_Code rc = db ? store_purge_step(db, &more) : Result_Code::CantOpen;
    lock.lock();
    w.purging = false;
    if (result_is_busy(rc)) {
        w.changed.notify_all();
        w.changed.wait_for(lock, BUSY_PAUSE, [&] { return !w.queue.empty() || w.stopping; });
        return;
    }
    if (rc != Result_Code::Ok || !more) w.purge = false;
    w.changed.notify_all();
}

// Writes of the tree waiting behind the first, not yet taken, join it: a write that failed is
// tried again with the edits made while it was in hand, as one write. Under the mutex.
void join_waiting(Writer& w) {
    while (w.queue.size() > 1 && tree_writes_join(*w.queue[0], *w.queue[1])) {
        w.queue[0] = joined_writes(*w.queue[0], *w.queue[1], w.queue[0]->first_taken);
        w.queue.erase(w.queue.begin() + 1);
    }
}

// Takes a write that ended out of the queue, wherever it stands now (a reset may have
// emptied the queue meanwhile). Under the mutex.
void forget(Writer& w, const PendingPtr& done) {
    if (const auto it = std::find(w.queue.begin(), w.queue.end(), done); it != w.queue.end())
        w.queue.erase(it);
}

void writer_loop() {
    // A write may end a little later; a frame should not.
    thread_give_way(STORE_WRITER_THREAD_NAME, 10);
    Writer& w = writer();
    SecondConnection connection;
    for (;;) {
        PendingPtr in_hand;
        std::function<void()> hook;
        {
            std::unique_lock lock(w.mutex);
            w.changed.wait(lock, [&] {
                return w.release || (!w.queue.empty() && !w.stalled && !w.held) || w.stopping ||
                       w.hand_over || purge_due(w);
            });
            if (w.hand_over) break;
            if (w.release) {
                // The store file is about to be replaced: its connection must not outlive it.
                connection.db.reset();
                connection.path.clear();
                w.release = false;
                w.changed.notify_all();
                continue;
            }
            if (w.queue.empty()) {
                // Stopping, nothing left: a purge under way goes on after the next load.
                if (w.stopping) break;
                purge_one_batch(w, connection, lock);
                continue;
            }
            if (const auto until = burst_end(w); until > std::chrono::steady_clock::now()) {
                w.changed.wait_until(lock, until);
                continue;
            }
            // Stopping: a failed write gets one more try.
            w.stalled = false;
            join_waiting(w);
            in_hand = w.queue.front();  // stays first: only this thread pops it
            w.busy = true;
            w.stop_in_hand = false;
            w.in_hand_since = in_hand->first_taken != std::chrono::steady_clock::time_point{}
                                  ? in_hand->first_taken
                                  : std::chrono::steady_clock::now();
            hook = w.hook;
        }
        if (hook) hook();
        const StoreWrite* write = &in_hand->write;
        Result_Code rc = Result_Code::CantOpen;
        for (;;) {
            sqlite3* db = connection.for_path(in_hand->db_path);
            if (!db) break;
            rc = make_write(*write, db, &w.stop_in_hand);
            if (!result_is_busy(rc)) break;
            {
                std::lock_guard lock(w.mutex);
                // The quit makes it again itself, waiting for the store at its own priority.
                if (w.stopping || w.hand_over) break;
            }
            // Not under the lock: the frame's thread takes it to hand writes over.
            std::this_thread::sleep_for(BUSY_PAUSE);
        }
        void (*wake)() = nullptr;
        {
            std::lock_guard lock(w.mutex);
            if (rc == Result_Code::Interrupt && w.stop_in_hand.exchange(false)) {
                // Stopped for the next write, which edits the same environment: made again
                // together with it, nothing told yet; or never, when its store was replaced
                // meanwhile (the new one holds it).
                const auto it = std::find(w.queue.begin(), w.queue.end(), in_hand);
                if (it != w.queue.end() && dropped(w, **it)) {
                    w.queue.erase(it);
                } else if (it != w.queue.end() && it + 1 != w.queue.end() &&
                           tree_writes_join(**it, **(it + 1))) {
                    *it = joined_writes(**it, **(it + 1), w.in_hand_since);
                    w.queue.erase(it + 1);
                }
                w.busy = false;
                w.changed.notify_all();
                continue;
            }
            if (w.hand_over && result_is_busy(rc)) {
                // Its wait for the store was cut short by the quit, which makes it itself.
                w.busy = false;
                w.changed.notify_all();
                continue;
            }
            tell_outcome(w, *write, rc);
            if (rc == Result_Code::Ok && write->told && write->target == SaveTarget::Tree) {
                // It may have deleted a large subtree: its requests go after the writes.
                w.purge = true;
                w.purge_path = in_hand->db_path;
            }
            // A failed write for a store replaced meanwhile holds nothing up: it is dropped.
            if (rc == Result_Code::Ok || w.stopping || write->rewritten_whole ||
                dropped(w, *in_hand)) {
                forget(w, in_hand);
            } else {
                w.stalled = !w.queue.empty() && w.queue.front() == in_hand;
            }
            w.busy = false;
            wake = w.wake;
        }
        w.changed.notify_all();
        if (wake) wake();
    }
}

// Without the thread: what waits is written now, in order, through the records' connection,
// until one fails (it waits for a retry) or none is left.
void drain_here() {
    Writer& w = writer();
    for (;;) {
        PendingPtr in_hand;
        {
            std::lock_guard lock(w.mutex);
            if (w.queue.empty() || w.stalled || w.thread.joinable()) return;
            join_waiting(w);
            in_hand = w.queue.front();
        }
        const StoreWrite& write = in_hand->write;
        sqlite3* db = state.records.store.get();
        const Result_Code rc = db ? make_write(write, db, nullptr) : Result_Code::CantOpen;
        // The requests of a large subtree it deleted go at once too (a failure is logged and
        // the purge is finished after a later write or load).
        if (rc == Result_Code::Ok && write.told && write.target == SaveTarget::Tree)
            store_purge_all(db);
        {
            std::lock_guard lock(w.mutex);
            tell_outcome(w, write, rc);
            if (rc == Result_Code::Ok || write.rewritten_whole) {
                forget(w, in_hand);
            } else {
                w.stalled = !w.queue.empty() && w.queue.front() == in_hand;
            }
        }
    }
}

// The quit, once the thread has ended: what waits is made here, in order, through the records'
// connection; a write that fails is told and dropped and the next ones are made all the same.
// A purge goes on after the next load.
void write_rest_here() {
    Writer& w = writer();
    for (;;) {
        PendingPtr in_hand;
        {
            std::lock_guard lock(w.mutex);
            if (w.queue.empty()) return;
            join_waiting(w);
            in_hand = w.queue.front();
        }
        sqlite3* db = state.records.store.get();
        const Result_Code rc = db ? make_write(in_hand->write, db, nullptr) : Result_Code::CantOpen;
        std::lock_guard lock(w.mutex);
        tell_outcome(w, in_hand->write, rc);
        forget(w, in_hand);
    }
}

}  // namespace

void start_store_writer(void (*wake)()) {
    Writer& w = writer();
    std::lock_guard lock(w.mutex);
    w.wake = wake;
    if (w.thread.joinable()) return;
    w.stopping = false;
    w.thread = std::thread(writer_loop);
}

std::uint64_t store_writer_new_serial() {
    return ++g_serial;
}

void store_writer_post(StoreWrite write) {
    if (write.serial == 0) write.serial = store_writer_new_serial();
    write.store_serial = state.records.store_serial;
    Writer& w = writer();
    sqlite3* db = state.records.store.get();
    std::string path = db ? store_file_of(db) : std::string();
    const bool edits = edits_variables(write);
    bool threaded = false;
    {
        std::lock_guard lock(w.mutex);
        // A store in memory has no file for the thread's connection.
        threaded = w.thread.joinable() && !w.stopping && !path.empty();
        const auto now = std::chrono::steady_clock::now();
        auto incoming = std::make_shared<const Pending>(
            Pending{std::move(write), std::move(path), {}, now, edits});
        w.last_post = now;
        // Writes of the tree waiting next to each other are made as one, in order; the one in
        // hand is stopped for it when both edit one environment's variables and it is young.
        const bool last_in_hand = w.busy && w.queue.size() == 1;
        if (!w.queue.empty() && !last_in_hand && tree_writes_join(*w.queue.back(), *incoming)) {
            w.queue.back() = joined_writes(*w.queue.back(), *incoming, w.queue.back()->first_taken);
        } else {
            if (last_in_hand && tree_writes_join(*w.queue.back(), *incoming) &&
                edit_one_environment(*w.queue.back(), *incoming) &&
                now - w.in_hand_since < STOP_LIMIT) {
                w.stop_in_hand = true;
            }
            w.queue.push_back(std::move(incoming));
        }
        // A change is a try of its own: a write that failed before goes first.
        w.stalled = false;
    }
    if (threaded) {
        w.changed.notify_all();
        return;
    }
    drain_here();
    if (g_round_depth == 0) store_writer_report();
}

StoreWriteRound::StoreWriteRound() {
    ++g_round_depth;
}

StoreWriteRound::~StoreWriteRound() {
    if (--g_round_depth == 0) store_writer_report();
}

bool store_writer_holds(std::uint64_t serial) {
    Writer& w = writer();
    std::lock_guard lock(w.mutex);
    for (const PendingPtr& p : w.queue) {
        if (p->write.serial == serial) return true;
        for (std::uint64_t joined : p->write.joined) {
            if (joined == serial) return true;
        }
    }
    // Ended, and its outcome not reported yet.
    for (const StoreWriteOutcome& o : w.outcomes) {
        if (o.serial == serial) return true;
    }
    return false;
}

bool store_writer_tree_write_failed() {
    Writer& w = writer();
    std::lock_guard lock(w.mutex);
    return w.stalled && !w.queue.empty() && w.queue.front()->write.target == SaveTarget::Tree;
}

bool store_writer_busy() {
    Writer& w = writer();
    std::lock_guard lock(w.mutex);
    return !w.queue.empty();
}

void store_writer_retry() {
    Writer& w = writer();
    {
        std::lock_guard lock(w.mutex);
        w.stalled = false;
    }
    w.changed.notify_all();
    drain_here();
    store_writer_report();
}

void store_writer_flush() {
    Writer& w = writer();
    std::unique_lock lock(w.mutex);
    if (!w.thread.joinable()) return;
    w.changed.wait(lock, [&] { return w.queue.empty() || (w.stalled && !w.busy); });
}

void store_writer_hand_over() {
    Writer& w = writer();
    {
        std::lock_guard lock(w.mutex);
        if (!w.thread.joinable()) return;
        w.hand_over = true;
        if (w.busy) w.stop_in_hand = true;
    }
    w.changed.notify_all();
}

void stop_store_writer() {
    Writer& w = writer();
    // The thread runs nicer than the caller, and the system may refuse to raise it again: it
    // ends after the write in hand, and the caller makes the rest at its own priority.
    store_writer_hand_over();
    std::thread thread;
    {
        std::lock_guard lock(w.mutex);
        if (!w.thread.joinable()) return;
        thread = std::move(w.thread);
    }
    thread.join();
    {
        std::lock_guard lock(w.mutex);
        w.hand_over = false;
        w.stop_in_hand = false;
        w.stalled = false;  // a write that failed is tried once more
    }
    write_rest_here();
    store_writer_report();
}

std::vector<StoreWriteOutcome> store_writer_take_outcomes() {
    Writer& w = writer();
    std::lock_guard lock(w.mutex);
    return std::exchange(w.outcomes, {});
}

void finish_interrupted_deletes() {
    sqlite3* db = state.records.store.get();
    if (!db || state.config.active_instance || !store_writable(db)) return;
    Writer& w = writer();
    const std::string path = store_file_of(db);
    {
        std::lock_guard lock(w.mutex);
        if (w.thread.joinable() && !w.stopping && !path.empty()) {
            w.purge = true;
            w.purge_path = path;
            w.changed.notify_all();
            return;
        }
    }
    store_purge_all(db);
}

void store_writer_release_store() {
    Writer& w = writer();
    std::unique_lock lock(w.mutex);
    if (!w.thread.joinable()) return;
    w.held = true;
    w.changed.wait(lock, [&] { return !w.busy && !w.purging; });
    w.release = true;
    w.changed.notify_all();
    w.changed.wait(lock, [&] { return !w.release || !w.thread.joinable(); });
}

void store_writer_resume() {
    Writer& w = writer();
    {
        std::lock_guard lock(w.mutex);
        if (!w.held) return;
        w.held = false;
    }
    w.changed.notify_all();
}

void store_writer_drop_tree_writes(std::uint64_t store_serial) {
    Writer& w = writer();
    std::lock_guard lock(w.mutex);
    w.dropped_below = std::max(w.dropped_below, store_serial + 1);
    std::deque<PendingPtr> kept;
    for (std::size_t i = 0; i < w.queue.size(); ++i) {
        // The write being made finishes (the thread holds it); its outcome comes as any
        // other's, unless it is stopped: then it is dropped.
        const bool in_hand = i == 0 && w.busy;
        if (in_hand || !dropped(w, *w.queue[i])) {
            kept.push_back(std::move(w.queue[i]));
        } else if (i == 0) {
            w.stalled = false;  // the failed write that held the line is gone
        }
    }
    w.queue = std::move(kept);
}

void store_writer_reset() {
    Writer& w = writer();
    std::thread thread;
    {
        std::lock_guard lock(w.mutex);
        // Only the write being made is finished; the rest are dropped.
        while (w.queue.size() > (w.busy ? 1u : 0u)) w.queue.pop_back();
        w.stopping = true;
        thread = std::move(w.thread);
    }
    w.changed.notify_all();
    if (thread.joinable()) thread.join();
    std::lock_guard lock(w.mutex);
    w.queue.clear();
    w.outcomes.clear();
    w.stopping = false;
    w.hand_over = false;
    w.stalled = false;
    w.busy = false;
    w.purging = false;
    w.held = false;
    w.release = false;
    w.hook = nullptr;
    w.purge_hook = nullptr;
    w.purge = false;
    w.purge_path.clear();
    w.wake = nullptr;
    w.stop_in_hand = false;
    w.dropped_below = 0;
}

void store_writer_set_hook(std::function<void()> hook) {
    Writer& w = writer();
    std::lock_guard lock(w.mutex);
    w.hook = std::move(hook);
}

void store_writer_set_purge_hook(std::function<void()> hook) {
    Writer& w = writer();
    std::lock_guard lock(w.mutex);
    w.purge_hook = std::move(hook);
}

void store_writer_wait_purged() {
    Writer& w = writer();
    std::unique_lock lock(w.mutex);
    if (!w.thread.joinable()) return;
    w.changed.wait(lock, [&] { return !w.purge || w.stopping || w.held || w.stalled; });
}

}  // namespace tf
