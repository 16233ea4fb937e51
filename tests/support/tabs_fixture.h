// A loaded store with one workspace, and helpers that build collections, stored requests and
// open tabs by name, so that the case tables can speak in names.
#pragma once

#include <string>
#include <string_view>

#include "app/model/records.h"
#include "tests/support/data_folder.h"

namespace tf::testing {

class TabsTest : public DataFolderTest {
protected:
    // Opens and loads the store (which seeds the default workspace), then arms the session.
    void SetUp() override;
    // Checks the state's invariants before the state is reset.
    void TearDown() override;

    Workspace& ws(std::size_t i = 0) { return state.records.workspaces[i]; }
    void add_workspace(std::string_view name);
    Collection* add_collection(std::string_view name, Collection* parent = nullptr,
                               std::size_t workspace = 0);
    Request& add_stored(Collection& c, std::string_view name, std::string_view url = "");
    // Writes the stored request `r` of `c` (its row and its content) into the store and starts
    // again on it, the session armed; the sidebar's record of it, which holds no content now.
    const Request& reload_stored(Collection& c, const Request& r);
    Environment* add_environment(std::string_view name, std::size_t workspace = 0);

    // A request tab opened from `stored` (a copy with the same id), or a fresh unsaved one.
    Request& open_request(std::string_view name, const Request* stored = nullptr,
                          bool modified = false);
    void open_collection(Collection* c);
    void open_environment(Environment* e);

    static std::string tab_name(const TabItem& t);
    // The open tabs as "name name ...", the active one in brackets.
    static std::string tabs_text();
    // state.mru as names, least recent first.
    static std::string mru_text();
    // The names of the collection's stored requests, in order.
    static std::string names(const Collection& c);
};

}  // namespace tf::testing
