// Save and load of the workspace tree against a real store file.
//
//   bench_store N [FOLDER]   one size: N requests in nested collections
//
// Prints one line: "N full_ms first_ms later_ms load_ms save_peak_kib load_peak_kib tree_kib":
// medians of several runs of
//   full   a save that writes every row (the tree into an empty store),
//   first  the first save of a run after one change (the rows are read back to compare),
//   later  a later save of the same run after one change,
//   load   a load of the tree from the store on a fresh connection,
// then the largest growth of the heap (ours and SQLite's) during a save and during a load
// (the loaded tree included), and the heap size of the tree itself.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/model/lifecycle.h"
#include "app/model/records.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "base/log.h"
#include "bench/bench_tree.h"

#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <new>

// Heap accounting for the peaks: every C++ allocation is counted here, SQLite's own through
// sqlite3_memory_highwater. Resident-size figures would hide reuse of freed heap memory.
namespace {
std::atomic<long> g_heap_now{0};
std::atomic<long> g_heap_peak{0};

void* counted_alloc(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const long now = g_heap_now += static_cast<long>(malloc_usable_size(p));
    long peak = g_heap_peak.load();
    while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}
void counted_free(void* p) noexcept {
    if (!p) return;
    g_heap_now -= static_cast<long>(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) {
    return counted_alloc(n);
}
void* operator new[](std::size_t n) {
    return counted_alloc(n);
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_free(p);
}

namespace {

using namespace tf;

// Starts a peak measurement at the current heap use (ours and SQLite's).
struct PeakMeter {
    long base_heap = g_heap_now.load();
    long base_sqlite = static_cast<long>(sqlite3_memory_used());
    PeakMeter() {
        g_heap_peak = base_heap;
        sqlite3_memory_highwater(1);
    }
    // Largest growth since the start, in KiB.
    long kib() const {
        const long heap = g_heap_peak.load() - base_heap;
        const long lite = static_cast<long>(sqlite3_memory_highwater(0)) - base_sqlite;
        return (heap + lite) / 1024;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Opens the store in `folder` and loads it, as the start-up does.
bool open_and_load(const std::filesystem::path& folder) {
    store_close();
    if (!ensure_store_open_in(folder)) return false;
    std::vector<Workspace> loaded;
    Ulid active;
    return store_load(state.records.store.get(), loaded, active);
}

// A change as the user makes one: a request renamed.
void rename_one(std::vector<Workspace>& tree, int round) {
    Collection& c =
        *tree[0].collections[static_cast<std::size_t>(round) % tree[0].collections.size()];
    c.requests[0].name = "Renamed " + std::to_string(round);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_store N [FOLDER]\n");
        return 2;
    }
    const int n = std::atoi(argv[1]);
    const std::filesystem::path base =
        argc > 2 ? std::filesystem::path(argv[2])
                 : std::filesystem::temp_directory_path() / ("tf_bench_store_" + std::to_string(n));
    std::filesystem::remove_all(base);
    log_set_level(LogLevel::Warning);
    constexpr int RUNS = 7;

    const long before_tree = g_heap_now.load();
    std::vector<Workspace> tree = make_tree(n);
    const long tree_kib = (g_heap_now.load() - before_tree) / 1024;

    // Every row written: the tree saved into an empty store (a fresh one each run).
    std::vector<double> full;
    long save_peak = 0;
    for (int i = 0; i < RUNS; ++i) {
        const auto folder = base / ("empty_" + std::to_string(i));
        if (!open_and_load(folder)) return 1;
        const PeakMeter meter;
        const auto t0 = std::chrono::steady_clock::now();
        if (!store_save(state.records.store.get(), tree, tree[0].id)) return 1;
        full.push_back(ms_since(t0));
        save_peak = std::max(save_peak, meter.kib());
    }
    const auto folder = base / "empty_0";

    // The first save of a run after one change: the rows are read back to find what changed.
    std::vector<double> first;
    for (int i = 0; i < RUNS; ++i) {
        if (!open_and_load(folder)) return 1;
        rename_one(tree, i);
        const PeakMeter meter;
        const auto t0 = std::chrono::steady_clock::now();
        if (!store_save(state.records.store.get(), tree, tree[0].id)) return 1;
        first.push_back(ms_since(t0));
        save_peak = std::max(save_peak, meter.kib());
    }

    // Later saves of the same run, one change each.
    std::vector<double> later;
    for (int i = 0; i < RUNS; ++i) {
        rename_one(tree, RUNS + i);
        const PeakMeter meter;
        const auto t0 = std::chrono::steady_clock::now();
        if (!store_save(state.records.store.get(), tree, tree[0].id)) return 1;
        later.push_back(ms_since(t0));
        save_peak = std::max(save_peak, meter.kib());
    }

    // Loads on a fresh connection, as at start-up; the tree saved above stays in memory
    // so that the peak counts only what a load adds.
    store_close();
    if (!ensure_store_open_in(folder)) return 1;
    std::vector<double> loads;
    long load_peak = 0;
    for (int i = 0; i < RUNS; ++i) {
        std::vector<Workspace> loaded;
        Ulid active;
        const PeakMeter meter;
        const auto t0 = std::chrono::steady_clock::now();
        if (!store_load(state.records.store.get(), loaded, active)) return 1;
        loads.push_back(ms_since(t0));
        load_peak = std::max(load_peak, meter.kib());
    }
    store_close();
    std::filesystem::remove_all(base);
    std::printf("%d %.2f %.2f %.2f %.2f %ld %ld %ld\n", n, median(full), median(first),
                median(later), median(loads), save_peak, load_peak, tree_kib);
    return 0;
}
