// A read of the store file begun at a moment another thread chooses: the thread that will read
// waits here until the read has begun (a connection of its own, its transaction's first read
// made), and takes that connection. Nothing here knows who begins it: the store writer does
// when its line reaches a mark (app/actions/store_read_point), and a job reads through it
// (app/actions/jobs).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "app/store/sqlite_addons.h"

namespace tf {

struct StoreReadPoint {
    enum class Stage { Waiting, Begun, Failed, Abandoned };
    std::mutex mutex;
    std::condition_variable changed;
    Stage stage = Stage::Waiting;  // under `mutex`
    bool cancelled = false;        // under `mutex`: nobody waits for the read any more
    DbPtr connection;              // under `mutex`: the reading thread's once Begun

    // The turn has come (on the thread that begins it): the store file `path` opened, its read
    // begun.
    void begin(const std::string& path);
    // The mark left the line unread (a store rebuilt, a reset): the read never begins.
    void abandon();
    // Nobody waits any more: a read not begun yet never begins.
    void cancel();
    // The store file is being replaced (a rebuild): the connection begun goes.
    void release();
    DbPtr take_connection();
    // The reading thread: Begun, or what else became of the read (Abandoned once cancelled).
    Stage wait();
    // Any thread: whether the read has begun or will never begin, waiting at most `limit`.
    bool settled_within(std::chrono::milliseconds limit);
};

}  // namespace tf
