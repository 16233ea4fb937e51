/*
 * Lets a thread read the store as it stands at one moment of the main thread: one function tells
 * whether the store will then match the records in memory, the other queues the mark that begins
 * the read.
 */
#include "app/actions/store_read_point.h"

#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/imports.h"
#include "app/actions/save_gate.h"
#include "app/actions/store_writer.h"
#include "app/actions/tree_notes.h"
#include "app/store/store.h"

namespace tf {

namespace {

// Held by the mark's write, however it is copied: its last copy going unread abandons the
// read.
struct ReadPointMark {
    explicit ReadPointMark(std::shared_ptr<StoreReadPoint> p) : point(std::move(p)) {}
    ReadPointMark(const ReadPointMark&) = delete;
    ReadPointMark& operator=(const ReadPointMark&) = delete;
    // Runs once, when the last holder of the mark lets go, so also after a write that did call
    // begin().
    ~ReadPointMark() { point->abandon(); }
    std::shared_ptr<StoreReadPoint> point;
};

}  // namespace

bool store_in_step(std::int32_t row_position) {
    // A negative place, such as -1, means no row is known to read.
    if (row_position < 0) return false;
    sqlite3* db = state.records.store.get();
    return db && !store_file_of(db).empty() && store_save_gate() == StoreGate::Open &&
           state.records.store_loaded && !import_holds_tree_saves() && !tree_notes_pending() &&
           !request_contents_unsent() && !store_writer_tree_write_failed();
}

std::shared_ptr<StoreReadPoint> store_read_point() {
    auto point = std::make_shared<StoreReadPoint>();
    auto mark = std::make_shared<ReadPointMark>(point);
    StoreWrite write{SaveTarget::Tree, Ulid(), [mark](sqlite3* db) {
                         mark->point->begin(store_file_of(db));
                         // Ok whatever begin() met, so a read that cannot start is not counted as
                         // a failed tree write.
                         return Result_Code::Ok;
                     }};
    write.told = false;
    store_writer_post(std::move(write));
    return point;
}

}  // namespace tf
