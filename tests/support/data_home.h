// A test program that links this gets a private data folder for its whole run: the
// program's store and settings never touch the user's own.
#pragma once

#include <filesystem>

namespace tf::test {

// XDG_DATA_HOME of the test program: a scratch folder made before main.
const std::filesystem::path& data_home();

}  // namespace tf::test
