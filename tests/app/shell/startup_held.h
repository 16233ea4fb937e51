// Start-up in main's order up to its first frame (the records loaded on a worker, the saved
// tabs made), with the job that reads the saved tabs held at a gate once it starts: what a
// test does meanwhile happens while the tabs' contents, or a document of an older build, are
// still being read.
#pragma once

#include <gtest/gtest.h>

#include "app/actions/jobs.h"
#include "app/shell/startup.h"
#include "tests/support/data_folder.h"
#include "tests/support/gate.h"

namespace tf::testing {

inline void start_to_the_first_frame(Gate& read_held_at) {
    jobs_set_start_hook(JobKind::SessionRead, [gate = &read_held_at](const Job&) { gate->hold(); });
    reset_app_state();
    ASSERT_TRUE(app_startup_begin());
    startup_records_begin();
    app_startup_finish();
}

}  // namespace tf::testing
