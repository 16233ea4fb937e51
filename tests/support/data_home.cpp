#include "tests/support/data_home.h"

#include <cstdlib>

#include "tests/support/process.h"

namespace tf::test {

namespace {

// Set before main, while no thread runs.
struct PrivateDataFolder {
    ScratchDir dir;
    PrivateDataFolder() { setenv("XDG_DATA_HOME", dir.path().c_str(), 1); }
};
const PrivateDataFolder private_data_folder;

}  // namespace

const std::filesystem::path& data_home() {
    return private_data_folder.dir.path();
}

}  // namespace tf::test
