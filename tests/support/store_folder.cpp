/*
 * Gives each test a working folder and data folder of its own. Both the working folder and
 * XDG_DATA_HOME belong to the whole process, so SetUp() saves them and TearDown() puts them back.
 * StoreFolderTest resets the store's state inside that span.
 */
#include "tests/support/store_folder.h"

#include <stdlib.h>

#include <cstdlib>

#include "app/store/save_health.h"
#include "app/store/store.h"

namespace tf::testing {

void ScratchFolderTest::SetUp() {
    char tmpl[] = "/tmp/tf-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    old_cwd_ = fs::current_path();
    fs::current_path(root_);
    if (const char* x = std::getenv("XDG_DATA_HOME")) old_xdg_ = x;
    // Only the paths are set here; SetUp() does not create these folders.
    xdg_ = root_ / "data";
    setenv("XDG_DATA_HOME", xdg_.c_str(), 1);
    data_ = xdg_ / "tallowfern";
}

void ScratchFolderTest::TearDown() {
    // Leaves root_ before it is removed.
    fs::current_path(old_cwd_);
    if (old_xdg_) {
        setenv("XDG_DATA_HOME", old_xdg_->c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    fs::remove_all(root_);
}

void StoreFolderTest::SetUp() {
    ScratchFolderTest::SetUp();
    save_health_reset();
    records_reset(records_);
}

void StoreFolderTest::TearDown() {
    // Reset while the scratch folder still exists.
    records_reset(records_);
    save_health_reset();
    ScratchFolderTest::TearDown();
}

}  // namespace tf::testing
