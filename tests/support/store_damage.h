// Damaging a real store file on purpose, one page at a time, for the tests of what the
// program does with a store SQLite finds malformed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tf::testing {

// Folds the store's write-ahead log into the file itself, so that every page lives in the
// file where a test can damage it. No other connection may be open.
void store_fold_wal(const std::filesystem::path& db);

// The pages of `table`'s tree of one kind ("leaf", "internal" or "overflow") in the order of
// their place in the tree (overflow pages: by row, then in chain order); the write-ahead log
// is folded in first.
std::vector<std::int64_t> store_pages(const std::filesystem::path& db, const std::string& table,
                                      const std::string& kind);

// How many rows the leaf page `page` of `table` holds (0 when it is not one of its leaves).
std::int64_t store_leaf_cells(const std::filesystem::path& db, const std::string& table,
                              std::int64_t page);

// The first overflow page of the value of meta row `key` (0 when its value has none); the
// write-ahead log is folded in first.
std::int64_t store_meta_first_overflow_page(const std::filesystem::path& db,
                                            const std::string& key);

// Overwrites the number of the next page of overflow page `page` (its first four bytes) with
// one past the end of the file: the chain breaks after that page.
void damage_overflow_next(const std::filesystem::path& db, std::int64_t page);

// Overwrites page `page` (1 is the first) of the file with `fill` bytes.
void damage_page(const std::filesystem::path& db, std::int64_t page, unsigned char fill = 0xFF);

// The program's descriptors that name a store file removed from its folder (a store a rebuild
// replaced): a connection left on one would, once closed, remove the new file's write-ahead
// log by its name.
std::vector<std::string> descriptors_of_replaced_stores();

}  // namespace tf::testing
