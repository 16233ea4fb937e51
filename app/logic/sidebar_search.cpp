/*
 * Keeps the Collections tab's rows in step with the tree and the search text while doing little
 * work in a frame. Each update walks the tree first, which moves version numbers when its shape or
 * expansion differs, then settles the match flags, then rebuilds the rows if a number they were
 * built from has moved. New flags grow in job_ over several updates and replace shown_ only once
 * complete, so until then rows are built from the current tree and the older flags.
 */
#include "app/logic/sidebar_search.h"

#include <algorithm>

#include "base/text.h"

namespace tf {

// Compares the tree with the nodes of the last walk, position by position, and overwrites them as
// it goes. Pointers in the old nodes are compared but not followed, since their collections may be
// gone.
void SidebarSearchCache::walk_shape(std::span<const std::unique_ptr<Collection>> roots) {
    bool shape_changed = false;
    bool expanded_changed = false;
    std::size_t k = 0;
    walk_stack_.clear();
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        if (*it) walk_stack_.emplace_back(it->get(), 0);
    }
    while (!walk_stack_.empty()) {
        const auto [c, depth] = walk_stack_.back();
        walk_stack_.pop_back();
        const Node n{c, c->requests.data(), c->requests.size(), depth, c->is_expanded};
        if (k < nodes_.size()) {
            Node& old = nodes_[k];
            if (old.collection != n.collection || old.requests != n.requests ||
                old.request_count != n.request_count || old.depth != n.depth) {
                shape_changed = true;
            } else if (old.expanded != n.expanded) {
                expanded_changed = true;
            }
            old = n;
        } else {
            nodes_.push_back(n);
            shape_changed = true;
        }
        ++k;
        const std::size_t children = walk_stack_.size();
        for (const Collection* child = c->first.get(); child; child = child->next.get())
            walk_stack_.emplace_back(child, depth + 1);
        // The children were pushed first to last; reversing only their part of the stack makes the
        // first child the next one popped.
        std::reverse(walk_stack_.begin() + static_cast<std::ptrdiff_t>(children),
                     walk_stack_.end());
    }
    // When the last collection was removed, every node visited compares equal and only the count
    // tells.
    if (k != nodes_.size()) {
        nodes_.resize(k);
        shape_changed = true;
    }
    if (shape_changed) ++shape_version_;
    if (shape_changed || expanded_changed) ++expanded_version_;
}

void SidebarSearchCache::update(std::span<const std::unique_ptr<Collection>> roots,
                                std::string_view search, std::uint64_t tree_generation,
                                std::size_t step_bytes,
                                std::chrono::steady_clock::time_point deadline) {
    walk_shape(roots);
    const Key target{sidebar_filter_from_search(search), tree_generation, shape_version_, true};
    if (target.filter.empty()) {
        // No filter: nothing to work out.
        job_active_ = false;
        if (!(shown_key_ == target)) {
            shown_.begin(roots, "");
            shown_key_ = target;
            shown_search_.clear();
            ++shown_serial_;
        }
    } else if (shown_key_ == target) {
        job_active_ = false;  // back to the text shown before the flags for another were done
    } else {
        // The same target goes on where the last update stopped; another text or shape starts
        // over.
        if (!job_active_ || !(job_key_ == target)) {
            job_.begin(roots, target.filter);
            job_key_ = target;
            job_search_ = std::string(trim(search));
            job_active_ = true;
            ++matchings_begun_;
        }
        while (!job_.advance(step_bytes) && std::chrono::steady_clock::now() < deadline) {
        }
        if (job_.complete()) {
            std::swap(shown_, job_);
            shown_key_ = std::move(job_key_);
            shown_search_ = std::move(job_search_);
            ++shown_serial_;
            job_active_ = false;
            job_.begin({}, "");  // the old flags' memory goes
        }
    }
    if (!rows_valid_ || rows_serial_ != shown_serial_ || rows_shape_ != shape_version_ ||
        rows_expanded_ != expanded_version_) {
        // Room for every row the tree can show, taken once: growing a list of 200,000 rows
        // step by step copied it over and over into fresh memory (20 ms).
        std::size_t most = 0;
        // At most its own row, one note and its requests: 5 for a collection with 3 requests.
        for (const Node& n : nodes_) most += 2 + n.request_count;
        rows_.rows.reserve(most);
        sidebar_tree_rows_into(roots, shown_, rows_);
        rows_valid_ = true;
        rows_serial_ = shown_serial_;
        rows_shape_ = shape_version_;
        rows_expanded_ = expanded_version_;
        ++row_builds_;
    }
}

void SidebarSearchCache::forget() {
    // Called once for each collection of a deleted subtree: the steps are dropped once.
    if (job_active_) job_.begin({}, "");
    job_active_ = false;
    shown_key_.valid = false;
    rows_valid_ = false;
    // A new collection may get a freed one's address and would compare equal to its old node.
    nodes_.clear();
}

}  // namespace tf
