// The main window's frame with a large sidebar tree: CPU time of one changed frame (build,
// layout, hit lists, paint walk; real text engine, no GPU) with 5,000 expanded rows scrolled
// to the middle, the pointer moving between two rows so that every frame changes. Also: the
// same with a filter matching half the rows, a frame of a running drag, and one keystroke's
// save of the workspaces with 10,000 stored requests.
//
// Prints one "name: <median ms>" line per measurement.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/tree_saves.h"
#include "app/shell/frame_loop.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "app/views/ui_sidebar.h"
#include "app/views/views_state.h"
#include "base/log.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/widgets/ui_floating.h"

namespace {

using namespace tf;
using namespace quarn;

// `collections` top-level collections of `per` requests each, every one expanded; every
// other request is named "even".
void make_tree(Workspace& ws, int collections, int per) {
    ws.collections.clear();
    for (int i = 0; i < collections; ++i) {
        auto c = std::make_unique<Collection>();
        c->id = ulid_generate();
        c->name = "Collection " + std::to_string(i);
        c->is_expanded = true;
        for (int k = 0; k < per; ++k) {
            Request r;
            r.id = ulid_generate();
            r.name = (k % 2 == 0 ? "even request " : "odd request ") + std::to_string(k);
            r.method = static_cast<HttpMethod>(k % 6);
            r.url = "https://example.test/items/" + std::to_string(k);
            r.collection = c.get();
            c->requests.push_back(std::move(r));
        }
        ws.collections.push_back(std::move(c));
    }
}

void turn() {
    frame_turn(tf::shell_frame_hooks(), FrameTurnKind::Build);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median ms of `n` turns, each after `before` (which changes something the frame shows).
double time_turns(test::UiDriver& ui, int n, const std::function<void(int)>& before) {
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        before(i);
        const auto t0 = std::chrono::steady_clock::now();
        turn();
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    (void)ui;
    return median(ms);
}

// The sidebar's scroll column, scrolled to the middle of its content.
void scroll_to_middle(test::UiDriver& ui) {
    for (int i = 0; i < 3; ++i) turn();
    Box* scroll = ui.find_if(
        [](const Box* b) { return b->flags.has(Flag::ScrollableY) && b->content_size[1] > 10000; });
    if (!scroll) {
        std::fprintf(stderr, "no sidebar tree\n");
        std::exit(1);
    }
    ui_set_scroll_offset_y(scroll, scroll->content_size[1] / 2);
    for (int i = 0; i < 3; ++i) turn();
}

}  // namespace

int main() {
    log_set_level(LogLevel::Error);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tf_bench_sidebar";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    test::UiDriver ui({1000, 700}, test::DriverText::Real);
    Workspace& ws = state.records.workspaces.emplace_back();
    ws.id = ulid_generate();
    ws.name = "Bench";
    state.records.active_workspace_index = 0;
    make_tree(ws, 250, 19);  // 250 + 4,750 = 5,000 rows
    scroll_to_middle(ui);
    const int n = 60;
    // The pointer alternates between two rows in the middle of the view.
    auto hover = [&](int i) { ui.move_mouse({200, i % 2 ? 300.0f : 360.0f}); };
    const double plain = time_turns(ui, n, hover);

    views_state.sidebar_search = "even";
    scroll_to_middle(ui);
    const double filtered = time_turns(ui, n, hover);
    views_state.sidebar_search.clear();
    scroll_to_middle(ui);

    // A drag from a row in view over the others.
    ui.move_mouse({200, 330});
    ui.press();
    turn();
    ui.move_mouse({200, 360});
    turn();
    const double drag = time_turns(ui, n, [&](int i) {
        ui.move_mouse({200, 340.0f + static_cast<float>(i % 7) * 9});
    });
    const bool dragging = ui_state.drag_state.phase == 2;
    ui_state.drag_state = DragState{};
    ui.release();
    turn();

    // One keystroke's save: 10,000 requests in a real store.
    make_tree(ws, 500, 20);
    if (!ensure_store_open_in(dir / "store")) return 1;
    std::vector<Workspace> loaded;
    Ulid active;
    if (!store_load(state.records.store.get(), loaded, active)) return 1;
    state.records.store_loaded = true;
    save_workspaces();
    std::vector<double> saves;
    for (int i = 0; i < 9; ++i) {
        ws.collections[0]->description += "x";
        const auto t0 = std::chrono::steady_clock::now();
        save_workspaces();
        const auto t1 = std::chrono::steady_clock::now();
        saves.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    store_close();
    std::filesystem::remove_all(dir);

    std::printf("filter matching half the rows: %.3f ms\n", filtered);
    std::printf("drag frame%s: %.3f ms\n", dragging ? "" : " (no drag ran!)", drag);
    std::printf("keystroke save, 10,000 requests: %.3f ms\n", median(saves));
    std::printf("frame: %.3f\n", plain);
    return 0;
}
