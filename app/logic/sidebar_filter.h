// The Collections tab's search filter and the rows it leaves visible, without a frame: the
// match flags of a whole tree in one pass, then the flat list of rows the tree shows, both
// walked with explicit stacks (no recursion by folder depth).
//
// Matching: the filter and each name are lower-cased by Unicode's simple mapping and
// compared as bytes; a name matches when it contains the filter. A collection matches when
// its name, one of its requests' names or a collection below it matches.
// Show rules with a filter: a collection is shown when it matches or a collection above it
// matched by its own name; every shown collection is open; a shown collection's requests are
// shown when its own or an ancestor's name matched, else only those whose names match; the
// "Collection is empty" note is never shown. Without a filter every collection is shown,
// open when expanded, with all its requests, and an open collection holding nothing shows
// the note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/model/records.h"

namespace tf {

// The search text trimmed of Unicode white space and lower-cased: the form the functions
// below take. Empty: no filter. (The "No results" message shows the trimmed text as typed.)
std::string sidebar_filter_from_search(std::string_view search);

// Flags of every collection of a tree for one lowered filter, and of each of its requests.
class SidebarFilterMatches {
public:
    SidebarFilterMatches() = default;
    // Computes the flags of `roots` and everything below them.
    SidebarFilterMatches(std::span<const std::unique_ptr<Collection>> roots,
                         std::string_view lowered_filter);
    SidebarFilterMatches(const Collection& root, std::string_view lowered_filter);

    bool filtering() const { return !filter_.empty(); }
    // The collection, a request in it or a collection below it matches; true without a
    // filter, false for a collection outside the tree.
    bool matches(const Collection& collection) const;
    // Its own name matches; false without a filter.
    bool self_match(const Collection& collection) const;
    // Request `index` of `collection` matches by name; true without a filter.
    bool request_matches(const Collection& collection, std::size_t index) const;

private:
    struct Entry {
        bool self_match = false;
        bool matches = false;
        std::uint32_t first_request = 0;  // into request_matches_
    };
    void compute(std::span<const Collection* const> roots);
    const Entry* find(const Collection& collection) const;

    std::string filter_;
    std::vector<Entry> entries_;
    std::unordered_map<const Collection*, std::uint32_t> index_;
    std::vector<bool> request_matches_;
};

// Whether `collection` matches `filter` (a trimmed search text; lower-cased here). An empty
// filter matches everything.
bool collection_matches_filter(const Collection& collection, std::string_view filter);

enum class SidebarRowKind : std::uint8_t {
    Collection = 0,  // a collection row
    Request = 1,     // a request row
    EmptyNote = 2    // "Collection is empty" below an open collection that holds nothing
};

struct SidebarRow {
    SidebarRowKind kind = SidebarRowKind::Collection;
    // Indentation level: 0 for a top-level collection, one more per level below. An empty
    // note carries its collection's level.
    std::int32_t depth = 0;
    Collection* collection = nullptr;  // the row's collection, or the one holding it
    std::size_t request_index = 0;     // Request rows: index into collection->requests
    bool open = false;                 // Collection rows: shown open
};

struct SidebarTreeRows {
    std::vector<SidebarRow> rows;  // top to bottom
    // A filter is set and no top-level collection matches: the tab shows "No results".
    bool no_results = false;
};

// The visible rows of the tree under `roots`, in drawing order: each collection, then its
// child collections (first to last, each followed by its contents), then its requests.
SidebarTreeRows sidebar_tree_rows(std::span<const std::unique_ptr<Collection>> roots,
                                  const SidebarFilterMatches& matches);

}  // namespace tf
