// Building workspace trees for the store tests, and a canonical text of a tree to compare
// a saved tree with the loaded one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/model/records.h"

namespace tf::testing {

Collection* add_child(Collection& parent, std::string name);

Collection* add_top(Workspace& ws, std::string name);

// A request with content in every member.
Request& add_request(Collection& c, std::string name);

Environment& add_environment(Workspace& ws, std::string name);

// Two workspaces: nested collections three levels deep, requests at every level,
// authorizations and descriptions, environments with a selected one.
std::vector<Workspace> make_rich_tree(const std::string& tag = "");

// One line per record, parents and positions included, in tree order.
std::string dump_tree(const std::vector<Workspace>& workspaces);

}  // namespace tf::testing
