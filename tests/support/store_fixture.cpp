#include "tests/support/store_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <vector>

#include "app/model/app_state.h"
#include "app/model/ulid.h"
#include "app/store/repository.h"

namespace tf::testing {

std::string sqlite3_cli(const std::filesystem::path& db, const std::string& sql) {
    TempDir dir;
    const auto script = dir / "in.sql";
    std::ofstream(script) << sql;
    const std::string cmd = "sqlite3 -batch '" + db.string() + "' < '" + script.string() + "' 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

void open_store_with_one_workspace(const std::string& name) {
    ASSERT_TRUE(ensure_store_open());
    std::vector<Workspace> loaded;
    Ulid active;
    ASSERT_TRUE(store_load(state.records.store.get(), loaded, active));
    Workspace& ws = state.records.workspaces.emplace_back();
    ws.id = ulid_generate();
    ws.name = name;
    save_workspaces();
}

}  // namespace tf::testing
