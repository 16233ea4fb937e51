#include "app/logic/sidebar_filter.h"

#include "app/http/http_text.h"
#include "base/text.h"

namespace tf {

std::string sidebar_filter_from_search(std::string_view search) {
    return unicode_lower(trim(search));
}

namespace {

bool contains(std::string_view lowered_name, std::string_view lowered_filter) {
    return lowered_name.find(lowered_filter) != std::string_view::npos;
}

}  // namespace

SidebarFilterMatches::SidebarFilterMatches(std::span<const std::unique_ptr<Collection>> roots,
                                           std::string_view lowered_filter)
    : filter_(lowered_filter) {
    if (!filtering()) return;
    std::vector<const Collection*> list;
    list.reserve(roots.size());
    for (const auto& root : roots) {
        if (root) list.push_back(root.get());
    }
    compute(list);
}

SidebarFilterMatches::SidebarFilterMatches(const Collection& root, std::string_view lowered_filter)
    : filter_(lowered_filter) {
    if (!filtering()) return;
    const Collection* list[] = {&root};
    compute(list);
}

void SidebarFilterMatches::compute(std::span<const Collection* const> roots) {
    // Post-order over an explicit stack: a collection's entry is made on its first visit
    // (own name and requests), and each finished collection passes its result to its
    // parent's entry, which is finished only after all of its children.
    struct Item {
        const Collection* collection;
        std::uint32_t parent_entry;  // UINT32_MAX for a root
        bool children_done;
    };
    constexpr std::uint32_t NO_ENTRY = UINT32_MAX;
    std::vector<Item> stack;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        stack.push_back({*it, NO_ENTRY, false});
    std::string lowered;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const Collection& c = *item.collection;
        if (item.children_done) {
            const Entry& own = entries_[index_.at(&c)];
            if (own.matches && item.parent_entry != NO_ENTRY)
                entries_[item.parent_entry].matches = true;
            continue;
        }
        Entry entry;
        lowered = unicode_lower(c.name);
        entry.self_match = contains(lowered, filter_);
        entry.matches = entry.self_match;
        entry.first_request = static_cast<std::uint32_t>(request_matches_.size());
        for (const Request& r : c.requests) {
            lowered = unicode_lower(r.name);
            const bool hit = contains(lowered, filter_);
            request_matches_.push_back(hit);
            entry.matches = entry.matches || hit;
        }
        const auto at = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back(entry);
        index_.emplace(&c, at);
        stack.push_back({&c, item.parent_entry, true});
        for (const Collection* child = c.first.get(); child; child = child->next.get()) {
            stack.push_back({child, at, false});
        }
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
    const Entry* e = find(collection);
    if (!e || index >= collection.requests.size()) return false;
    return request_matches_[e->first_request + index];
}

bool collection_matches_filter(const Collection& collection, std::string_view filter) {
    const std::string lowered = unicode_lower(filter);
    if (lowered.empty()) return true;
    return SidebarFilterMatches(collection, lowered).matches(collection);
}

SidebarTreeRows sidebar_tree_rows(std::span<const std::unique_ptr<Collection>> roots,
                                  const SidebarFilterMatches& matches) {
    SidebarTreeRows out;
    const bool filtering = matches.filtering();
    if (filtering) {
        bool any = false;
        for (const auto& root : roots) any = any || (root && matches.matches(*root));
        if (!any) {
            out.no_results = true;
            return out;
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
            for (std::size_t i = 0; i < c.requests.size(); ++i) {
                if (item.ancestor_matched || matches.request_matches(c, i)) {
                    out.rows.push_back({SidebarRowKind::Request, item.depth, &c, i, false});
                }
            }
            continue;
        }
        if (filtering && !item.ancestor_matched && !matches.matches(c)) continue;
        const bool open = filtering || c.is_expanded;
        out.rows.push_back({SidebarRowKind::Collection, item.depth, &c, 0, open});
        if (!open) continue;
        if (!c.first && c.requests.empty()) {
            if (!filtering)
                out.rows.push_back({SidebarRowKind::EmptyNote, item.depth, &c, 0, false});
            continue;
        }
        const bool show_all = item.ancestor_matched || matches.self_match(c);
        if (!c.requests.empty()) stack.push_back({&c, item.depth + 1, show_all, true});
        children.clear();
        for (Collection* child = c.first.get(); child; child = child->next.get()) {
            children.push_back(child);
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            stack.push_back({*it, item.depth + 1, show_all, false});
        }
    }
    return out;
}

}  // namespace tf
