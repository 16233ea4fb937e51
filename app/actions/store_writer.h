// The thread that makes the main thread's writes to the store: the tree's saves with the
// request contents that go with them (a request's row and its document in one transaction,
// app/actions/content_saves) and the cookie jars', so that no write holds a frame, however
// long it is (deleting 200,000 rows, a first save, a body of 50 MB) and however long another
// connection holds the store (an import's transaction).
//
// The main thread hands writes over in the order the records changed; each carries what it
// writes, copied out of the records, so the records in memory stay the one truth while the
// writes follow them. The thread writes them in that order through a connection of its own
// to the same store file. A store that another connection holds is waited for (that is no
// failure and tells nothing); a write that fails is told (store_writer_report, in the next frame),
// stays first in line with every later one behind it, and is tried again when the retry
// timer says so (store_writer_retry) or at quit, which waits for every write handed over.
//
// A delete of a large subtree leaves its requests' rows out of sight for the thread to remove,
// a batch per transaction, whenever no write waits (app/store/purge): an edit made meanwhile
// waits for one batch at most, not for the whole delete.
//
// Without a running thread (tools, most tests) a write is made at once on the calling thread
// through the records' own connection, and so is the whole of a purge it leaves. The session of
// open tabs has a saving thread of its own (app/actions/session_save_thread).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/model/ulid.h"
#include "app/store/result_codes.h"
#include "app/store/save_health.h"
#include "app/store/tree_write.h"

namespace tf {

inline constexpr const char* STORE_WRITER_THREAD_NAME = "store writer";

struct StoreWrite {
    SaveTarget target = SaveTarget::Tree;
    Ulid workspace;  // the jar's workspace of a cookie write
    // Writes through the connection given, in a transaction of its own; any thread.
    std::function<Result_Code(sqlite3*)> write;
    // A failed write is dropped instead of waiting first in line: its owner writes the whole
    // of it again on its next try (a cookie jar).
    bool rewritten_whole = false;
    // Names the write in its outcome (store_writer_new_serial); a new one when 0.
    std::uint64_t serial = 0;
    // The serials of later writes made together with this one: each gets its own outcome.
    std::vector<std::uint64_t> joined{};
    // Instead of `write`: the changes of the tree, in the order they were noted
    // (app/store/tree_write). Such writes waiting next to each other are made together, in
    // that order, in one transaction (so edits of one environment waiting behind each other
    // are made in one statement); and one in hand that edits an environment's variables is
    // stopped and made again together with the next edit of that environment when it comes
    // soon enough after it was taken.
    std::vector<std::shared_ptr<const TreeWrite>> tree{};
    // False for a mark in the line rather than a write (where an export's read of the store
    // begins): no outcome is told for it, and it is made together with no other.
    bool told = true;
    // The store it is for (RecordsState::store_serial), set when it is handed over. A write of
    // the tree carries changes of the records since that store held them: it is dropped once
    // that store is replaced or written no more (store_writer_drop_tree_writes), never made
    // over another.
    std::uint64_t store_serial = 0;
};

// What became of one write, for the main thread.
struct StoreWriteOutcome {
    SaveTarget target = SaveTarget::Tree;
    Ulid workspace;
    Result_Code rc = Result_Code::Ok;
    std::uint64_t serial = 0;
    // A write made together with the one told before it: the same try, told once.
    bool joined = false;
    // The store it was made in (its damage says nothing about a store rebuilt since).
    std::uint64_t store_serial = 0;
};

// Starts the thread; `wake` (may be null) is called on it after each write that ended, so
// that the main thread takes the outcome in its next frame.
void start_store_writer(void (*wake)());
// A serial for a write about to be handed over, so that its owner knows it before the
// outcome comes (main thread).
std::uint64_t store_writer_new_serial();
// Hands a write over (main thread). Without a running thread it is written at once through
// the records' connection and its outcome is reported before this returns.
void store_writer_post(StoreWrite write);
// Whether the write `serial` is handed over and its outcome not reported yet (waiting, being
// written, failed and waiting for its retry, or ended).
bool store_writer_holds(std::uint64_t serial);
// While one lives, writes made at once (without the thread) report their outcomes together
// when it ends, as the thread's do in the next frame (a round of cookie jars' writes).
class StoreWriteRound {
public:
    StoreWriteRound();
    ~StoreWriteRound();
    StoreWriteRound(const StoreWriteRound&) = delete;
    StoreWriteRound& operator=(const StoreWriteRound&) = delete;
};

// Whether the first write waiting is one of the tree that failed (until its next try).
bool store_writer_tree_write_failed();
// Whether writes handed over are not written yet (waiting, being written, or failed).
bool store_writer_busy();
// A write that failed is tried again now, with those behind it.
void store_writer_retry();
// Waits until every write handed over has been written or has failed.
void store_writer_flush();
// Ends the thread after the write in hand (a write of the tree in hand is stopped, and made
// again here), then makes what waits on the calling thread, in order, through the records'
// connection: the thread runs nicer than the caller, and at a quit the system may refuse to
// raise it again. A failed write is tried once more; one that still fails is reported and the
// next ones are made all the same.
void stop_store_writer();
// The first half of it, returning at once: the thread takes no further write.
void store_writer_hand_over();
// The outcomes of the writes that ended since the last call, in the order they ended (main
// thread): told by store_writer_report (app/actions/save_retry), which the writer also calls
// after the writes it made on the calling thread.
std::vector<StoreWriteOutcome> store_writer_take_outcomes();

// The requests of deleted collections that a crash or a quit left in the store are removed
// (main thread, once the store's tree has been loaded in this run): by the thread between its
// writes, or at once without it. Nothing in a store this run may not write.
void finish_interrupted_deletes();

// The store file is about to be replaced (a damaged store rebuilt): waits for the write in
// hand, then has the thread close its connection and write nothing until store_writer_resume.
void store_writer_release_store();
void store_writer_resume();
// The store `store_serial` is replaced by one rebuilt from the records, which hold every change
// handed over so far, or is written no more (found damaged): every write of the tree for it or
// an older store is dropped, whether it waits, failed, or is stopped later to be made again
// with the next edit (the write in hand ends as it will). Nothing is told of a dropped write.
// The cookie jars' writes, each the whole jar as it is now, go to the new store.
void store_writer_drop_tree_writes(std::uint64_t store_serial);

// Ends the thread after the write it is in and forgets every write waiting and every outcome
// (a test's reset: nothing of one test may reach the next one's store).
void store_writer_reset();

// Tests: a procedure the thread calls before each write (it may block there).
void store_writer_set_hook(std::function<void()> hook);
// Tests: the same before each batch of a purge.
void store_writer_set_purge_hook(std::function<void()> hook);
// Tests: waits until no purge is under way, or none can go on (a write failed and waits, the
// store is being replaced, the thread stops). Returns at once without the thread.
void store_writer_wait_purged();

}  // namespace tf
