/*
 * Hands a store connection from the thread that opens it to the thread that reads through it,
 * using a stage, a cancel flag and a condition variable under one mutex. begin, abandon and cancel
 * wake the waiters, and wait returns once the stage has left Waiting or the read is cancelled.
 * take_connection then moves the connection out.
 */
#include "app/store/read_point.h"

#include <utility>

#include "app/store/store.h"

namespace tf {

void StoreReadPoint::begin(const std::string& path) {
    {
        std::lock_guard lock(mutex);
        if (cancelled || stage != Stage::Waiting) return;
    }
    // Opened with the mutex released, so waiters and a cancel are not held up while SQLite works.
    DbPtr opened;
    const bool ok = !path.empty() && store_open_reading_now(path, opened);
    std::lock_guard lock(mutex);
    stage = ok ? Stage::Begun : Stage::Failed;
    connection = std::move(opened);
    changed.notify_all();
}

void StoreReadPoint::abandon() {
    std::lock_guard lock(mutex);
    if (stage != Stage::Waiting) return;
    stage = Stage::Abandoned;
    changed.notify_all();
}

void StoreReadPoint::cancel() {
    std::lock_guard lock(mutex);
    cancelled = true;
    changed.notify_all();
}

void StoreReadPoint::release() {
    std::lock_guard lock(mutex);
    connection.reset();
}

DbPtr StoreReadPoint::take_connection() {
    std::lock_guard lock(mutex);
    return std::move(connection);
}

StoreReadPoint::Stage StoreReadPoint::wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stage != Stage::Waiting || cancelled; });
    return stage == Stage::Waiting ? Stage::Abandoned : stage;
}

bool StoreReadPoint::settled_within(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return stage != Stage::Waiting || cancelled; });
}

}  // namespace tf
