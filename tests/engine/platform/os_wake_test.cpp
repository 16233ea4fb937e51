// The wake another thread may post: it ends the pump's sleep and makes the next turn build,
// with at most one wake event pending however often it is called.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/platform/os.h"
#include "engine/ui/ui_frame_turn.h"
#include "tests/engine/platform/fixture.h"

namespace quarn::test {
namespace {

using Wake = HeadlessEngine;

TEST_F(Wake, AWakeFromAnotherThreadMakesTheNextTurnBuild) {
    engine.waiting_allowed = true;
    EXPECT_FALSE(frame_turn({}).built);
    std::thread other([] { request_wake(); });
    other.join();
    EXPECT_EQ(os->wake_posts.load(), 1);
    FrameTurnResult r = frame_turn({});
    EXPECT_TRUE(r.built);
    EXPECT_TRUE(r.drawn) << "a wake asks for a drawn frame, like a redraw request";
    EXPECT_FALSE(frame_turn({}).built) << "one wake, one frame";
}

TEST_F(Wake, ManyWakesWhileTheLoopRunsPostOnePerTurn) {
    engine.waiting_allowed = true;
    std::atomic<bool> done{false};
    std::thread other([&] {
        for (int i = 0; i < 20000; ++i) request_wake();
        done = true;
    });
    int turns = 0, built = 0;
    while (!done.load()) {
        ++turns;
        built += frame_turn({}).built ? 1 : 0;
    }
    other.join();
    built += frame_turn({}).built ? 1 : 0;  // the last wake, if it came after the last turn
    ++turns;
    EXPECT_GE(built, 1);
    EXPECT_LE(built, os->wake_posts.load());
    // Every post was taken by a turn before the next one could be made.
    EXPECT_LE(os->wake_posts.load(), turns + 1);
    EXPECT_FALSE(frame_turn({}).built);
}

}  // namespace
}  // namespace quarn::test
