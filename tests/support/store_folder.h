// A scratch folder as the working folder with a private data folder in it: the base of the
// tests that use the data folder; and on it the fixture of the store's tests, which link no
// actions: a records group of the test's own, closed and emptied around every test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/store/records_group.h"

namespace tf::testing {

namespace fs = std::filesystem;

// A fresh scratch folder under /tmp as the working folder (root_, where the logs go) with
// the data folder in it (XDG_DATA_HOME = root_/data, so the program's folder is data_);
// the working folder and XDG_DATA_HOME are restored and the scratch folder removed after.
class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    fs::path root_, xdg_, data_;
    fs::path old_cwd_;
    std::optional<std::string> old_xdg_;
};

// The scratch folder and `records_`, the store's records group of the test: store closed,
// no workspace, and the store's save health reset before and after every test.
class StoreFolderTest : public ScratchFolderTest {
protected:
    void SetUp() override;
    void TearDown() override;

    RecordsState records_;
};

}  // namespace tf::testing
