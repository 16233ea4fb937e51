// The threads that make a duplicate's large body and re-indent a large body, while the frame's
// thread goes on polling, closing the tabs and resetting: built by the thread sanitizer.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/actions/format_body.h"
#include "app/actions/jobs.h"
#include "app/actions/session_schedule.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/tabs.h"
#include "base/worker_thread.h"
#include "tests/support/gate.h"
#include "tests/support/priority.h"
#include "tests/support/tabs_fixture.h"

namespace tf {
namespace {

class BodyThreadsTest : public testing::TabsTest {
protected:
    // An unsaved tab whose JSON body is a few MiB on one line; its serial.
    std::int64_t open_large_json() {
        Request& r = open_request("big");
        r.body.type = BodyType::JSON;
        r.body.text = "[";
        while (r.body.text.size() < (std::size_t(3) << 20)) r.body.text += "{\"k\":[1,\"v\"]},";
        r.body.text += "0]";
        request_mark_edited(r);
        return state.tabs.back().serial;
    }
    // Polls as the frame loop does until nothing runs.
    static void poll_until_done() {
        while (request_opens_pending() || format_body_pending()) {
            jobs_poll();
            std::this_thread::yield();
        }
    }
};

TEST_F(BodyThreadsTest, ADuplicateAndAFormatRunWhileTheFramesGoOn) {
    const std::int64_t serial = open_large_json();
    const std::string body = request_of_tab(serial)->body.text;
    duplicate_request_tab(find_tab_by_serial(serial));
    const std::int64_t copy = state.tabs.back().serial;
    format_request_body(*request_of_tab(serial));
    EXPECT_TRUE(format_body_pending());
    poll_until_done();
    EXPECT_EQ(request_of_tab(copy)->body.text, body);
    EXPECT_EQ(request_of_tab(copy)->name, "big (Copy)");
    Request on_the_frame;  // in no tab: re-indented at once
    on_the_frame.body.type = BodyType::JSON;
    on_the_frame.body.text = body;
    format_request_body(on_the_frame);
    EXPECT_GT(on_the_frame.body.text.size(), body.size());
    EXPECT_EQ(request_of_tab(serial)->body.text, on_the_frame.body.text);
    EXPECT_TRUE(request_of_tab(serial)->is_modified);
}

TEST_F(BodyThreadsTest, TabsClosedOrResetWhileTheThreadsRunTakeNothing) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        const std::int64_t serial = open_large_json();
        duplicate_request_tab(find_tab_by_serial(serial));
        const std::int64_t copy = state.tabs.back().serial;
        format_request_body(*request_of_tab(serial));
        if (reset) {
            tabs_reset();
            EXPECT_FALSE(request_opens_pending());
            EXPECT_FALSE(format_body_pending());
            continue;
        }
        free_tab(find_tab_by_serial(copy));
        free_tab(find_tab_by_serial(serial));
        poll_until_done();
        EXPECT_EQ(request_of_tab(copy), nullptr);
        EXPECT_EQ(request_of_tab(serial), nullptr);
    }
}

// The processor time of the calling thread so far.
std::chrono::nanoseconds thread_cpu_time() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// The quit re-indents a large JSON body as an ordinary user quits: the formatting thread runs
// nicer and cannot be raised again, so its work stops and the quitting thread makes it, at its
// own priority (it spends about the time a re-indent on the frame takes); the tab gets the
// same text as a re-indent on the frame.
TEST_F(BodyThreadsTest, TheQuitReindentsABodyUnderWayAtItsOwnPriority) {
    const std::int64_t serial = open_large_json();
    Request on_the_frame;
    on_the_frame.body.type = BodyType::JSON;
    on_the_frame.body.text = request_of_tab(serial)->body.text;
    const std::chrono::nanoseconds frame_start = thread_cpu_time();
    format_request_body(on_the_frame);
    const std::chrono::nanoseconds on_frame_cpu = thread_cpu_time() - frame_start;

    testing::Gate gate;
    std::atomic<int> made_at{0};  // the niceness of the formatting thread at its start
    jobs_set_start_hook(JobKind::Format, [&](const Job&) {
        made_at = testing::own_niceness();
        gate.hold();
    });
    format_request_body(*request_of_tab(serial));
    jobs_set_start_hook(JobKind::Format, nullptr);
    gate.wait_until_held();  // the formatting thread gave way at its start

    const int quitting = testing::own_niceness();
    std::chrono::nanoseconds quit_cpu{};
    {
        const testing::WithoutSysNice ordinary_user;
        if (threads_take_back_priority()) {
            gate.open();
            format_body_finish();
            GTEST_SKIP() << "this thread may raise a thread's priority again";
        }
        const std::chrono::nanoseconds quit_start = thread_cpu_time();
        // Asked before the thread goes on (the quit asks it first thing), so that its work
        // surely stops early however the threads are scheduled.
        jobs_take_over(JobKind::Format);
        gate.open();
        jobs_quit();
        quit_cpu = thread_cpu_time() - quit_start;
    }
    EXPECT_FALSE(format_body_pending());
    EXPECT_GT(made_at.load(), quitting);
    // A take of what the formatting thread made would cost the quitting thread next to
    // nothing; the re-indent costs it about what it cost on the frame.
    EXPECT_GT(quit_cpu, on_frame_cpu / 8) << "the quitting thread did not re-indent the body";
    EXPECT_EQ(request_of_tab(serial)->body.text, on_the_frame.body.text);
    EXPECT_TRUE(request_of_tab(serial)->is_modified);
}

}  // namespace
}  // namespace tf
