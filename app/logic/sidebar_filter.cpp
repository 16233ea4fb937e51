/*
 * Turns the sidebar's search text into a lowered filter, finds the collections and requests whose
 * names contain it, and lists the tree rows to show. Names are searched in pieces, so that a long
 * name or a large tree can be spread over several budgeted calls: begin sets up the walk, and
 * advance carries it on until it returns true. The walk writes one entry per collection and one
 * flag per request into flat arrays, which the row builder then reads through the query methods.
 * With an empty filter there is no walk, and collections and requests count as matching.
 */
#include "app/logic/sidebar_filter.h"

#include <algorithm>
#include <cstdint>

#include "app/http/http_text.h"
#include "base/text.h"

namespace tf {

// Trimmed first, so that a search of blanks alone gives an empty filter, which filters nothing; "
// Users " becomes "users".
std::string sidebar_filter_from_search(std::string_view search) {
    return unicode_lower(trim(search));
}

LoweredTextSearch::LoweredTextSearch(std::string_view lowered_filter)
    : filter_(lowered_filter), found_(filter_.empty()) {}

// The kept tail must go too: otherwise a text ending in "ab" followed by one starting with "c"
// would match "abc".
void LoweredTextSearch::restart() {
    window_.clear();
    at_ = 0;
    found_ = filter_.empty();
}

bool LoweredTextSearch::advance(std::string_view text, std::size_t budget) {
    // window_ holds at most the filter's length less one byte of lowered text before the
    // new piece: a match that began there ends in the piece. Pieces are at most PIECE bytes,
    // whatever the budget, so that the window stays small.
    constexpr std::size_t PIECE = 1 << 20;
    // Wraps for an empty filter, but found_ is already true then, so the loop that uses it doesn't
    // run.
    const std::size_t keep = filter_.size() - 1;
    std::size_t left = std::max<std::size_t>(budget, 1);
    while (!found_ && at_ < text.size() && left > 0) {
        const std::size_t from = at_;
        at_ = unicode_lower_append(text, at_, std::min(left, PIECE), window_);
        // The inner min keeps `left` from wrapping below zero should a piece take more bytes than
        // were asked for.
        left -= std::min(left, at_ - from);
        if (window_.find(filter_) != std::string::npos) {
            found_ = true;
            window_.clear();
        } else if (window_.size() > keep) {
            // With the filter "abc" two bytes stay: "xxab" leaves "ab", and a next piece "c" makes
            // the window "abc", a match across the cut.
            window_.erase(0, window_.size() - keep);
        }
    }
    // True means finished, not matched: a text used up without a hit ends here as well, and
    // found() tells the two apart.
    return found_ || at_ >= text.size();
}

bool lowered_text_contains(std::string_view text, std::string_view lowered_filter) {
    LoweredTextSearch search(lowered_filter);
    search.advance(text, SIZE_MAX);
    return search.found();
}

SidebarFilterMatches::SidebarFilterMatches(std::span<const std::unique_ptr<Collection>> roots,
                                           std::string_view lowered_filter) {
    begin(roots, lowered_filter);
    advance(SIZE_MAX);
}

SidebarFilterMatches::SidebarFilterMatches(const Collection& root,
                                           std::string_view lowered_filter) {
    const Collection* list[] = {&root};
    begin_list(list, lowered_filter);
    advance(SIZE_MAX);
}

void SidebarFilterMatches::begin(std::span<const std::unique_ptr<Collection>> roots,
                                 std::string_view lowered_filter) {
    std::vector<const Collection*> list;
    list.reserve(roots.size());
    for (const auto& root : roots) {
        if (root) list.push_back(root.get());
    }
    begin_list(list, lowered_filter);
}

void SidebarFilterMatches::begin_list(std::span<const Collection* const> roots,
                                      std::string_view lowered_filter) {
    filter_ = lowered_filter;
    entries_.clear();
    index_.clear();
    request_matches_.clear();
    stack_.clear();
    current_ = nullptr;
    in_name_ = false;
    search_ = LoweredTextSearch(filter_);
    complete_ = !filtering();
    if (complete_) return;
    // Pushed last to first, so that the first root is popped first.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        stack_.push_back({*it, NO_ENTRY, 0, false});
}

// Goes on where the last call stopped and returns true once the whole tree is done. Until then the
// stack and current_ hold plain pointers into the tree, so between calls no collection may be
// freed and no request list changed.
bool SidebarFilterMatches::advance(std::size_t budget) {
    // Post-order over an explicit stack: a collection's entry is made on its first visit and
    // its names searched (own name, then requests); its children follow, and once they are
    // done it passes its result to its parent's entry.
    if (complete_) return true;
    budget = std::max<std::size_t>(budget, 1);
    std::size_t spent = 0;
    for (;;) {
        if (current_) {
            const Collection& c = *current_;
            // Name 0 is the collection's own and name i is its request i - 1, so two requests make
            // names 0 to 2.
            while (name_ <= c.requests.size()) {
                if (spent >= budget) return false;
                const std::string& text = name_ == 0 ? c.name : c.requests[name_ - 1].name;
                if (!in_name_) {
                    search_.restart();
                    in_name_ = true;
                    // A charge per name on top of its bytes, so that a run of empty names uses up
                    // the budget too.
                    spent += NAME_COST;
                }
                const std::size_t before = search_.position();
                // The charge may already have passed the budget; asking for 1 then still moves the
                // search on, so that small budgets reach the end as well.
                const bool done = search_.advance(text, budget > spent ? budget - spent : 1);
                spent += search_.position() - before;
                if (!done) return false;
                in_name_ = false;
                const bool hit = search_.found();
                Entry& e = entries_[current_entry_];
                if (name_ == 0) {
                    e.self_match = hit;
                } else {
                    // With first_request 5, name 2 is request 1 and its flag is at 6.
                    request_matches_[e.first_request + name_ - 1] = hit ? 1 : 0;
                }
                e.matches = e.matches || hit;
                ++name_;
            }
            // Lies below the children on the stack, so it is popped only after their whole
            // subtrees have reported to this entry.
            stack_.push_back({current_, current_parent_, current_entry_, true});
            const std::size_t children = stack_.size();
            for (const Collection* child = c.first.get(); child; child = child->next.get())
                stack_.push_back({child, current_entry_, 0, false});
            // Only the children just pushed are turned round: [done, A, B] becomes [done, B, A],
            // and A is popped first.
            std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(children), stack_.end());
            current_ = nullptr;
        }
        if (stack_.empty()) {
            complete_ = true;
            return true;
        }
        const Item item = stack_.back();
        stack_.pop_back();
        if (item.children_done) {
            // Only `matches` is passed up; self_match stays with the collection's own name,
            // because it makes the row builder show everything below.
            if (entries_[item.entry].matches && item.parent_entry != NO_ENTRY)
                entries_[item.parent_entry].matches = true;
            continue;
        }
        const Collection& c = *item.collection;
        Entry entry;
        entry.first_request = static_cast<std::uint32_t>(request_matches_.size());
        entry.request_count = static_cast<std::uint32_t>(c.requests.size());
        request_matches_.resize(request_matches_.size() + c.requests.size(), 0);
        current_entry_ = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back(entry);
        // Found by address later, and kept as a number because entries_ may move its elements as
        // it grows.
        index_.emplace(&c, current_entry_);
        current_ = &c;
        current_parent_ = item.parent_entry;
        name_ = 0;
    }
}

const SidebarFilterMatches::Entry* SidebarFilterMatches::find(const Collection& collection) const {
    const auto it = index_.find(&collection);
    return it == index_.end() ? nullptr : &entries_[it->second];
}

bool SidebarFilterMatches::matches(const Collection& collection) const {
    if (!filtering()) return true;
    const Entry* e = find(collection);
    return e && e->matches;
}

bool SidebarFilterMatches::self_match(const Collection& collection) const {
    if (!filtering()) return false;
    const Entry* e = find(collection);
    return e && e->self_match;
}

bool SidebarFilterMatches::request_matches(const Collection& collection, std::size_t index) const {
    if (!filtering()) return true;
    const std::span<const std::uint8_t> flags = request_flags(collection);
    return index < flags.size() && flags[index] != 0;
}

// Empty when the collection wasn't walked or its request count has changed since, so old flags
// aren't read for other requests. The span points into request_matches_ and holds only until the
// next begin or unfinished advance.
std::span<const std::uint8_t> SidebarFilterMatches::request_flags(
    const Collection& collection) const {
    if (!filtering()) return {};
    const Entry* e = find(collection);
    if (!e || e->request_count != collection.requests.size()) return {};
    return std::span<const std::uint8_t>(request_matches_)
        .subspan(e->first_request, e->request_count);
}

// Lowers the filter but doesn't trim it, so blanks in it have to match.
bool collection_matches_filter(const Collection& collection, std::string_view filter) {
    const std::string lowered = unicode_lower(filter);
    if (lowered.empty()) return true;
    return SidebarFilterMatches(collection, lowered).matches(collection);
}

SidebarTreeRows sidebar_tree_rows(std::span<const std::unique_ptr<Collection>> roots,
                                  const SidebarFilterMatches& matches) {
    SidebarTreeRows out;
    sidebar_tree_rows_into(roots, matches, out);
    return out;
}

// The rows keep plain pointers to the collections, so the tree must outlive them.
void sidebar_tree_rows_into(std::span<const std::unique_ptr<Collection>> roots,
                            const SidebarFilterMatches& matches, SidebarTreeRows& out) {
    out.rows.clear();
    out.no_results = false;
    const bool filtering = matches.filtering();
    if (filtering) {
        bool any = false;
        for (const auto& root : roots) any = any || (root && matches.matches(*root));
        if (!any) {
            out.no_results = true;
            return;
        }
    }

    // Pre-order over an explicit stack. A collection's requests follow its children, so
    // they wait on the stack below them as one item.
    struct Item {
        Collection* collection;
        std::int32_t depth;
        bool ancestor_matched;  // Requests items: show_all
        bool requests;          // the item stands for the collection's requests
    };
    std::vector<Item> stack;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        if (*it) stack.push_back({it->get(), 0, false, false});
    }
    std::vector<Collection*> children;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        Collection& c = *item.collection;
        if (item.requests) {
            // The collection's flags are looked up once, not once per request.
            const bool all = item.ancestor_matched || !filtering;
            const std::span<const std::uint8_t> flags =
                all ? std::span<const std::uint8_t>() : matches.request_flags(c);
            for (std::size_t i = 0; i < c.requests.size(); ++i) {
                if (all || (i < flags.size() && flags[i] != 0)) {
                    out.rows.push_back({SidebarRowKind::Request, item.depth, &c, i, false});
                }
            }
            continue;
        }
        // Below a collection whose own name matched, everything is shown: with the filter "api",
        // "API v1" also lists its request "Login".
        if (filtering && !item.ancestor_matched && !matches.matches(c)) continue;
        // A filter opens each collection it shows, whatever is_expanded says, so that hits deeper
        // down can be seen.
        const bool open = filtering || c.is_expanded;
        out.rows.push_back({SidebarRowKind::Collection, item.depth, &c, 0, open});
        if (!open) continue;
        if (!c.first && c.requests.empty()) {
            if (!filtering)
                out.rows.push_back({SidebarRowKind::EmptyNote, item.depth, &c, 0, false});
            continue;
        }
        const bool show_all = item.ancestor_matched || matches.self_match(c);
        // Pushed before the children, so the requests come out after the last child's whole
        // subtree.
        if (!c.requests.empty()) stack.push_back({&c, item.depth + 1, show_all, true});
        children.clear();
        // Siblings are linked forwards, so they are gathered first and then pushed from last to
        // first.
        for (Collection* child = c.first.get(); child; child = child->next.get()) {
            children.push_back(child);
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            stack.push_back({*it, item.depth + 1, show_all, false});
        }
    }
}

}  // namespace tf
