// Edit tracking and the session-save schedule under a fake clock. A session write is seen as
// a commit of the store connection (one save may write more than one row); the clock moves
// only when a step says so.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/actions/session_schedule.h"
#include "app/model/hash.h"
#include "tests/support/tabs_fixture.h"

namespace tf {
namespace {

using testing::TabsTest;

constexpr std::int64_t MS = 1'000'000;

class ScheduleTest : public TabsTest {
protected:
    enum class Op {
        Edit,     // change the active tab's URL and mark it edited
        Frame,    // the per-frame check, then the save-now step after the frame
        Switch,   // make the other tab active
        SaveNow,  // a structural change's immediate save
    };
    struct Step {
        std::int64_t at_ms;  // clock time of the step, from the start of the case
        Op op;
        int writes;  // session writes so far, after the step
    };
    void run(const char* what, const std::vector<Step>& steps, bool armed = true,
             bool server_instance = false) {
        SCOPED_TRACE(what);
        TearDown();
        SetUp();
        session_schedule_reset();  // disarmed: each case arms it or not
        open_request("a");
        open_request("b");
        state.active_tab_index = 0;
        if (server_instance)
            state.config.active_instance = ServerInstance{"srv", "h", "1", "t", "u"};
        if (armed) session_save_arm();
        const std::int64_t start = clock_.now;
        int commits = 0;
        if (sqlite3* db = state.records.store.get()) {
            sqlite3_commit_hook(
                db,
                [](void* n) {
                    ++*static_cast<int*>(n);
                    return 0;
                },
                &commits);
        }
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            clock_.now = start + s.at_ms * MS;
            switch (s.op) {
                case Op::Edit: {
                    Request& r =
                        *state.tabs[static_cast<std::size_t>(state.active_tab_index)].request;
                    r.url += "x";
                    request_mark_edited(r);
                    break;
                }
                case Op::Frame:
                    session_save_check();
                    session_save_after_frame();
                    break;
                case Op::Switch:
                    state.active_tab_index = 1 - state.active_tab_index;
                    break;
                case Op::SaveNow:
                    save_session_now();
                    break;
            }
            EXPECT_EQ(commits, s.writes) << "step " << i << " at " << s.at_ms << " ms";
        }
        if (sqlite3* db = state.records.store.get()) sqlite3_commit_hook(db, nullptr, nullptr);
    }
};

TEST_F(ScheduleTest, Cases) {
    using O = Op;
    run("one edit saves 0.9 s later", {{0, O::Edit, 0},
                                       {1, O::Frame, 0},
                                       {899, O::Frame, 0},
                                       {900, O::Frame, 1},
                                       {2000, O::Frame, 1}});
    run("each edit moves the soft deadline", {{0, O::Edit, 0},
                                              {800, O::Edit, 0},
                                              {900, O::Frame, 0},
                                              {1699, O::Frame, 0},
                                              {1700, O::Frame, 1}});
    {
        // Typing every 0.5 s saves 8 s after the first edit, then starts a new run.
        std::vector<Step> steps;
        for (std::int64_t t = 0; t <= 9000; t += 500) {
            steps.push_back({t, O::Edit, t <= 8000 ? 0 : 1});
            steps.push_back({t, O::Frame, t < 8000 ? 0 : 1});
        }
        steps.push_back({9899, O::Frame, 1});
        steps.push_back({9900, O::Frame, 2});  // 0.9 s after the last edit at 9 s
        run("typing saves at most 8 s after the first edit", steps);
    }
    run("switching tabs saves at the end of that frame",
        {{0, O::Switch, 0}, {0, O::Frame, 1}, {10, O::Frame, 1}});
    run("a switch while an edit is pending saves now and again at the deadline",
        {{0, O::Edit, 0},
         {100, O::Switch, 0},
         {100, O::Frame, 1},
         {899, O::Frame, 1},
         {900, O::Frame, 2}});
    run("an immediate save drops the pending run",
        {{0, O::Edit, 0}, {100, O::SaveNow, 1}, {900, O::Frame, 1}, {9000, O::Frame, 1}});
    run("an immediate save after a switch leaves nothing for the frame",
        {{0, O::Switch, 0}, {0, O::SaveNow, 1}, {0, O::Frame, 1}});
    run("before arming nothing is written",
        {{0, O::Edit, 0},
         {0, O::SaveNow, 0},
         {900, O::Frame, 0},
         {0, O::Switch, 0},
         {0, O::Frame, 0}},
        false);
    run("a server instance schedules nothing and writes nothing",
        {{0, O::Edit, 0},
         {900, O::Frame, 0},
         {900, O::Switch, 0},
         {900, O::Frame, 0},
         {900, O::SaveNow, 0}},
        true, true);
}

TEST_F(ScheduleTest, WakesAtTheEarlierDeadline) {
    open_request("a");
    state.active_tab_index = 0;
    session_save_arm();
    Request& r = *state.tabs[0].request;
    const std::int64_t t0 = clock_.now;
    r.url = "1";
    request_mark_edited(r);
    ASSERT_EQ(clock_.wakes.size(), 1u);
    EXPECT_EQ(clock_.wakes.back(), t0 + SESSION_SAVE_SOFT_DELAY);
    EXPECT_EQ(state.session.hard_deadline, t0 + SESSION_SAVE_HARD_DELAY);
    // Late in the burst the hard deadline comes first.
    clock_.now = t0 + 7'500 * MS;
    r.url = "2";
    request_mark_edited(r);
    EXPECT_EQ(clock_.wakes.back(), t0 + SESSION_SAVE_HARD_DELAY);
    // A check before the deadline asks again for the same wake-up.
    clock_.now = t0 + 7'600 * MS;
    session_save_check();
    EXPECT_EQ(clock_.wakes.back(), t0 + SESSION_SAVE_HARD_DELAY);
    EXPECT_FALSE(state.session.save_now);
}

TEST_F(ScheduleTest, EditingBackClearsTheMark) {
    open_request("a");
    Request& r = *state.tabs[0].request;
    r.url = "http://x";
    request_mark_edited(r);
    EXPECT_TRUE(r.is_modified);
    r.url.clear();
    request_mark_edited(r);
    EXPECT_FALSE(r.is_modified);
}

TEST_F(ScheduleTest, ThePendingEditReachesTheStore) {
    open_request("a");
    state.active_tab_index = 0;
    session_save_arm();
    Request& r = *state.tabs[0].request;
    r.url = "http://example.test/typed";
    request_mark_edited(r);
    EXPECT_EQ(stored_session().find("typed"), std::string::npos);
    clock_.now += SESSION_SAVE_SOFT_DELAY;
    session_save_check();
    session_save_after_frame();
    EXPECT_NE(stored_session().find("http://example.test/typed"), std::string::npos);
}

// A letter typed into a large body hashes none of it on that frame: the tab is marked at once
// and the hash is made a step a frame (with the copy of the body its saves share, which waits
// for room a thread makes ready), and an edit back to the baseline clears the mark when the
// steps end; a save of the session ends the steps first, so its mark is the true one.
TEST_F(ScheduleTest, ALargeBodyIsHashedOverFrames) {
    constexpr std::size_t SIZE = 20u << 20;
    open_request("a");
    state.active_tab_index = 0;
    Request& r = *state.tabs[0].request;
    r.body.text.assign(SIZE, 'b');
    r.modification_hash = hash_request(r);
    r.is_modified = false;
    const std::size_t frames = (SIZE + MODIFIED_CHECK_STEP_BYTES - 1) / MODIFIED_CHECK_STEP_BYTES;
    struct Case {
        const char* what;
        std::string_view typed;  // appended to the baseline body; empty: back to it
        bool modified;           // once the steps have ended
    };
    const Case cases[] = {
        {"a letter", "x", true}, {"back to the baseline", "", false}, {"two letters", "xy", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r.body.text.resize(SIZE);
        r.body.text += c.typed;
        std::uint64_t before = request_body_bytes_hashed();
        request_mark_edited(r);
        EXPECT_EQ(request_body_bytes_hashed() - before, 0u);
        EXPECT_TRUE(r.is_modified);
        // The hash takes `frames` steps; the copy ends once the thread's room is ready.
        for (std::size_t f = 0; f < frames || !state.session.modified_checks.empty(); ++f) {
            ASSERT_LT(f, 20'000u) << "the steps do not end";
            if (f < frames) {
                EXPECT_EQ(state.session.modified_checks.size(), 1u) << "frame " << f;
            }
            if (f >= frames) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            before = request_body_bytes_hashed();
            session_save_check();
            EXPECT_LE(request_body_bytes_hashed() - before, MODIFIED_CHECK_STEP_BYTES);
        }
        EXPECT_EQ(r.is_modified, c.modified);
    }

    // Back to the baseline, and the session saved before a step was taken.
    session_save_arm();
    r.body.text.resize(SIZE);
    request_mark_edited(r);
    EXPECT_TRUE(r.is_modified);
    save_session_now();
    EXPECT_TRUE(state.session.modified_checks.empty());
    EXPECT_FALSE(r.is_modified);

    // A small body is compared at once, and a check under way for it ends.
    r.body.text = "small";
    request_mark_edited(r);
    EXPECT_TRUE(state.session.modified_checks.empty());
    EXPECT_TRUE(r.is_modified);

    // A closed tab's check ends with it.
    r.body.text.assign(SIZE, 'c');
    request_mark_edited(r);
    EXPECT_EQ(state.session.modified_checks.size(), 1u);
    state.tabs.clear();
    state.active_tab_index = -1;
    state.mru.clear();
    session_save_check();
    EXPECT_TRUE(state.session.modified_checks.empty());
}

}  // namespace
}  // namespace tf
