#pragma once

#include <string>

#include <sqlite3.h>

#include "app/store/store.h"

namespace tf {

// A thread's own connection to the store (the store writer's, the session saver's), opened
// again when the store's file changes.
struct SecondConnection {
    DbPtr db;
    std::string path;

    sqlite3* for_path(const std::string& wanted) {
        if (db && path == wanted) return db.get();
        db.reset();
        path.clear();
        if (!store_open_second(wanted, db)) return nullptr;
        path = wanted;
        return db.get();
    }
    // Closes the connection without folding its log into the file (which is being replaced).
    void release() {
        if (db) sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        db.reset();
        path.clear();
    }
};

}  // namespace tf
