// The workspace tree the store benchmarks use: N requests in nested collections.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/model/lifecycle.h"
#include "app/model/records.h"
#include "app/model/ulid.h"

namespace tf {

// Gives the new collection its id and name before handing its ownership to link_last_child, whose
// pointer is returned.
inline Collection* add_child(Collection& parent, std::string name) {
    auto c = std::make_unique<Collection>();
    c->id = ulid_generate();
    c->name = std::move(name);
    return link_last_child(parent, std::move(c));
}

// N requests, 20 to a folder; folders form a five-way tree under ten top-level
// collections, so most requests sit three or more levels deep.
inline std::vector<Workspace> make_tree(int n) {
    // The vector gets its single workspace at once; ws refers into it, so growing the vector later
    // would leave that reference dangling.
    std::vector<Workspace> out(1);
    Workspace& ws = out[0];
    ws.id = ulid_generate();
    ws.name = "Bench";
    // At least one folder, so that a small n does not make the remainder in the request loop
    // divide by zero.
    const int folders = std::max(1, n / 20);
    std::vector<Collection*> all;
    for (int i = 0; i < folders; ++i) {
        Collection* c;
        if (i < 10) {
            ws.collections.push_back(std::make_unique<Collection>());
            c = ws.collections.back().get();
            c->id = ulid_generate();
            c->name = "Top " + std::to_string(i);
            c->auth.type = AuthType::Token;
            c->auth.bearer_token = "token-" + std::to_string(i);
        } else {
            // Folders 10 to 14 go under folder 0, 15 to 19 under folder 1, and 60 to 64 under
            // folder 10. The parent's index is always smaller than i, so it is already in the
            // list.
            c = add_child(*all[static_cast<std::size_t>((i - 10) / 5)],
                          "Folder " + std::to_string(i));
        }
        all.push_back(c);
    }
    for (int r = 0; r < n; ++r) {
        // Deals requests out in turn: with n = 1000 there are 50 folders, and folder 0 gets
        // requests 0, 50, 100 and so on, 20 in all.
        Collection& c = *all[static_cast<std::size_t>(r % folders)];
        Request q;
        q.id = ulid_generate();
        q.name = "Request " + std::to_string(r);
        q.method = static_cast<HttpMethod>(r % 9);
        q.url = "http://127.0.0.1:8080/api/v1/items/" + std::to_string(r) + "?page=1";
        q.description = "Fetches item " + std::to_string(r);
        // The collection lives on the heap, so this back pointer stays valid when the vector
        // holding the workspace is moved.
        q.collection = &c;
        c.requests.push_back(std::move(q));
    }
    for (int e = 0; e < 3; ++e) {
        auto env = std::make_unique<Environment>();
        env->id = ulid_generate();
        env->name = "Env " + std::to_string(e);
        for (int v = 0; v < 10; ++v)
            env->variables.push_back({v, "var" + std::to_string(v), "value", false});
        ws.environments.push_back(std::move(env));
    }
    return out;
}

}  // namespace tf
