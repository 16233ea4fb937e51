// The Collections tab's search filter and the rows it leaves visible, without a frame: the
// match flags of a whole tree in one pass, then the flat list of rows the tree shows, both
// walked with explicit stacks (no recursion by folder depth).
//
// Matching: the filter and each name are lower-cased by Unicode's simple mapping and
// compared as bytes; a name matches when it contains the filter. Names are lowered and
// searched a piece at a time, never copied whole. A collection matches when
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

// Looks for a lowered filter in a text that it lowers a piece at a time (1 MiB at most), so
// that a name of hundreds of megabytes is never lowered or copied whole: it holds only the
// piece and the filter's length less one byte of the lowered text before it, where a match
// across two pieces begins. The outcome is that of a search in the whole lowered text.
class LoweredTextSearch {
public:
    explicit LoweredTextSearch(std::string_view lowered_filter = {});
    // Starts on a new text.
    void restart();
    // Lowers and searches about `budget` more bytes of `text` (the same text since restart);
    // true once finished: the filter found, or the whole text looked through.
    bool advance(std::string_view text, std::size_t budget);
    bool found() const { return found_; }
    // Bytes of the text looked through.
    std::size_t position() const { return at_; }

private:
    std::string filter_;
    std::string window_;
    std::size_t at_ = 0;
    bool found_ = false;
};

// Whether `text`, lowered, contains `lowered_filter`.
bool lowered_text_contains(std::string_view text, std::string_view lowered_filter);

// Flags of every collection of a tree for one lowered filter, and of each of its requests.
// Made at once by the constructors, or in steps (begin, then advance until it is complete),
// a frame's share at a time; the tree must not change between begin and the last step.
class SidebarFilterMatches {
public:
    SidebarFilterMatches() = default;
    // Computes the flags of `roots` and everything below them.
    SidebarFilterMatches(std::span<const std::unique_ptr<Collection>> roots,
                         std::string_view lowered_filter);
    SidebarFilterMatches(const Collection& root, std::string_view lowered_filter);

    // Starts working out the flags of `roots` and everything below them.
    void begin(std::span<const std::unique_ptr<Collection>> roots, std::string_view lowered_filter);
    // Works on for about `budget` bytes of names (a name counts at least NAME_COST, however
    // short); true once every flag is known.
    bool advance(std::size_t budget);
    bool complete() const { return complete_; }
    static constexpr std::size_t NAME_COST = 64;

    bool filtering() const { return !filter_.empty(); }
    const std::string& filter() const { return filter_; }
    // The collection, a request in it or a collection below it matches; true without a
    // filter, false for a collection outside the tree.
    bool matches(const Collection& collection) const;
    // Its own name matches; false without a filter.
    bool self_match(const Collection& collection) const;
    // Request `index` of `collection` matches by name; true without a filter.
    bool request_matches(const Collection& collection, std::size_t index) const;
    // One flag per request of `collection`, in order (nonzero: matches by name); empty
    // without a filter, for a collection outside the tree, or once its count of requests
    // changed.
    std::span<const std::uint8_t> request_flags(const Collection& collection) const;

private:
    struct Entry {
        bool self_match = false;
        bool matches = false;
        std::uint32_t first_request = 0;  // into request_matches_
        std::uint32_t request_count = 0;
    };
    // A collection still to be visited, or (children_done) one whose children are done,
    // which then passes its result to its parent's entry.
    struct Item {
        const Collection* collection;
        std::uint32_t parent_entry;  // NO_ENTRY for a root
        std::uint32_t entry;         // children_done: its own entry
        bool children_done;
    };
    static constexpr std::uint32_t NO_ENTRY = UINT32_MAX;
    void begin_list(std::span<const Collection* const> roots, std::string_view lowered_filter);
    const Entry* find(const Collection& collection) const;

    std::string filter_;
    std::vector<Entry> entries_;
    std::unordered_map<const Collection*, std::uint32_t> index_;
    std::vector<std::uint8_t> request_matches_;
    // The steps: the collections waiting, and the one whose names are being searched (its
    // own name at 0, request k at k + 1).
    std::vector<Item> stack_;
    const Collection* current_ = nullptr;
    std::uint32_t current_entry_ = 0;
    std::uint32_t current_parent_ = NO_ENTRY;
    std::size_t name_ = 0;
    bool in_name_ = false;
    LoweredTextSearch search_;
    bool complete_ = true;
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
// The same into `out`, whose room is kept (a tree of 200,000 rows is built again into the
// memory of the last).
void sidebar_tree_rows_into(std::span<const std::unique_ptr<Collection>> roots,
                            const SidebarFilterMatches& matches, SidebarTreeRows& out);

}  // namespace tf
