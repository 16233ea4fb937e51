// What the Collections tab shows for its search text, kept from frame to frame: the match
// flags are worked out only when the text or the tree changed, in steps of a frame's share
// (a name of hundreds of megabytes or 200,000 requests take several frames), and the rows
// are built only when the flags or the tree changed. Until new flags are complete, the rows
// stay those of the last complete ones, so that every frame stays short and every key lands.
//
// The tree counts as changed when its generation moved (its owner moves it with every change
// of names or order) or when the shape seen by a walk of its collections differs: which
// collections, where, their request lists' storage and length, and (for the rows alone)
// which are expanded. That walk never follows a pointer kept from an earlier frame, and the
// rows, which do point into the tree, are rebuilt before a changed tree is drawn.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/logic/sidebar_filter.h"
#include "app/model/records.h"

namespace tf {

class SidebarSearchCache {
public:
    // Brings the rows toward `roots` under `search` (the search text as typed) and the tree's
    // generation: flags are worked on in steps of `step_bytes` of names until they are
    // complete or `deadline` has passed (one step at least).
    void update(std::span<const std::unique_ptr<Collection>> roots, std::string_view search,
                std::uint64_t tree_generation, std::size_t step_bytes,
                std::chrono::steady_clock::time_point deadline);

    // The rows to draw, and whether they are filtered and by which text (trimmed as typed,
    // for the "No results" message).
    const SidebarTreeRows& rows() const { return rows_; }
    bool filtering() const { return shown_.filtering(); }
    const std::string& shown_search() const { return shown_search_; }
    // Flags for the latest text or tree are still being worked out: the rows are older ones;
    // update again in a later frame.
    bool pending() const { return job_active_; }

    // For tests: how many times flags were begun, and rows built.
    std::uint64_t matchings_begun() const { return matchings_begun_; }
    std::uint64_t row_builds() const { return row_builds_; }

    // A collection is about to be freed: nothing kept from the tree is used again; the next
    // update walks it afresh, builds the rows anew and works the flags out again. (The rows
    // are not cleared here: a draw may be going through them.)
    void forget();

private:
    // One collection as the shape walk meets it, parents before children.
    struct Node {
        const Collection* collection = nullptr;
        const Request* requests = nullptr;
        std::size_t request_count = 0;
        std::int32_t depth = 0;
        bool expanded = false;
        bool operator==(const Node&) const = default;
    };
    // What flags (or rows) were made from.
    struct Key {
        std::string filter;
        std::uint64_t generation = 0;
        std::uint64_t shape = 0;
        bool valid = false;
        bool operator==(const Key&) const = default;
    };
    void walk_shape(std::span<const std::unique_ptr<Collection>> roots);

    std::vector<Node> nodes_;
    std::vector<std::pair<const Collection*, std::int32_t>> walk_stack_;
    std::uint64_t shape_version_ = 1;
    std::uint64_t expanded_version_ = 1;

    SidebarFilterMatches shown_;  // complete
    Key shown_key_;
    std::string shown_search_;
    std::uint64_t shown_serial_ = 0;

    SidebarFilterMatches job_;
    Key job_key_;
    std::string job_search_;
    bool job_active_ = false;

    SidebarTreeRows rows_;
    // The flags, shape, expanded state and generation the rows were built from.
    std::uint64_t rows_serial_ = 0, rows_shape_ = 0, rows_expanded_ = 0;
    bool rows_valid_ = false;

    std::uint64_t matchings_begun_ = 0;
    std::uint64_t row_builds_ = 0;
};

}  // namespace tf
