#include "app/actions/collection_copies.h"

#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/tree.h"
#include "app/actions/tree_notes.h"
#include "app/actions/tree_saves.h"
#include "app/model/lifecycle.h"
#include "app/store/repository.h"

namespace tf {

namespace {

// The copy has the source's shape; walk both side by side and carry every description over
// (the copy itself leaves them empty).
void copy_descriptions(const Collection& src, Collection& dst) {
    std::vector<std::pair<const Collection*, Collection*>> stack{{&src, &dst}};
    while (!stack.empty()) {
        const auto [s, d] = stack.back();
        stack.pop_back();
        d->description = s->description;
        const Collection* sk = s->first.get();
        Collection* dk = d->first.get();
        for (; sk && dk; sk = sk->next.get(), dk = dk->next.get()) stack.emplace_back(sk, dk);
    }
}

}  // namespace

Collection* duplicate_collection(Collection& collection) {
    std::vector<std::pair<Ulid, Ulid>> pairs;
    std::unique_ptr<Collection> copy = clone_collection(collection, collection.parent, pairs);
    copy_descriptions(collection, *copy);
    Collection* raw = copy.get();
    if (Collection* parent = collection.parent) {
        link_last_child(*parent, std::move(copy));
        parent->is_expanded = true;
    } else {
        Workspace* ws = active_workspace();
        if (!ws) return nullptr;
        ws->collections.push_back(std::move(copy));
    }
    note_collection_subtree(*raw);
    note_request_content_copies(pairs);  // in the same write as the copies' rows
    save_workspaces();
    return raw;
}

Request* duplicate_collection_request(Collection& collection, Ulid id) {
    const Request* source = find_request_in(collection, id);
    if (!source) return nullptr;
    Request copy;
    copy_request_data(copy, *source);
    copy.id = ulid_generate();
    copy.collection = &collection;
    const Ulid new_id = copy.id;
    collection.requests.push_back(std::move(copy));  // `source` may move with the list
    note_request_row(collection, collection.requests.back());
    const std::pair<Ulid, Ulid> pair{id, new_id};
    note_request_content_copies(std::span(&pair, 1));
    save_workspaces();
    return &collection.requests.back();
}

}  // namespace tf
