// The threads that make a duplicate's large body and re-indent a large body, while the frame's
// thread goes on polling, closing the tabs and resetting: built by the thread sanitizer.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The quit re-indents a large JSON body as an ordinary user quits: the formatting thread runs
// nicer and cannot be raised again, so its work stops and the quitting thread makes it again,
// at its own priority; the tab gets the same text as a re-indent on the frame. The job's start
// hook runs on each thread that begins the re-indent, and notes which thread and at what
// niceness.
TEST_F(BodyThreadsTest, TheQuitReindentsABodyUnderWayAtItsOwnPriority) {
    const std::int64_t serial = open_large_json();
    Request on_the_frame;
    on_the_frame.body.type = BodyType::JSON;
    on_the_frame.body.text = request_of_tab(serial)->body.text;
    format_request_body(on_the_frame);

    struct Begun {
        std::thread::id thread;
        int niceness;
    };
    std::mutex begun_mutex;
    std::vector<Begun> begun;  // under `begun_mutex`
    testing::Gate gate;
    jobs_set_start_hook(JobKind::Format, [&](const Job&) {
        bool first = false;
        {
            std::lock_guard lock(begun_mutex);
            begun.push_back({std::this_thread::get_id(), testing::own_niceness()});
            first = begun.size() == 1;
        }
        if (first) gate.hold();
    });
    format_request_body(*request_of_tab(serial));
    jobs_set_start_hook(JobKind::Format, nullptr);
    gate.wait_until_held();  // the formatting thread gave way at its start

    const int quitting = testing::own_niceness();
    {
        const testing::WithoutSysNice ordinary_user;
        if (threads_take_back_priority()) {
            gate.open();
            format_body_finish();
            GTEST_SKIP() << "this thread may raise a thread's priority again";
        }
        // Asked before the thread goes on (the quit asks it first thing), so that its work
        // surely stops early however the threads are scheduled.
        jobs_take_over(JobKind::Format);
        gate.open();
        jobs_quit();
    }
    EXPECT_FALSE(format_body_pending());
    std::lock_guard lock(begun_mutex);
    ASSERT_EQ(begun.size(), 2u) << "the quitting thread did not re-indent the body";
    EXPECT_NE(begun[0].thread, std::this_thread::get_id());
    EXPECT_GT(begun[0].niceness, quitting) << "the formatting thread did not give way";
    EXPECT_EQ(begun[1].thread, std::this_thread::get_id()) << "another thread re-indented it";
    EXPECT_EQ(begun[1].niceness, quitting) << "the re-indent ran at another priority";
    EXPECT_EQ(request_of_tab(serial)->body.text, on_the_frame.body.text);
    EXPECT_TRUE(request_of_tab(serial)->is_modified);
}

}  // namespace
}  // namespace tf
