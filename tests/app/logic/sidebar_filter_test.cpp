#include "app/logic/sidebar_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/model/lifecycle.h"

namespace tf {
namespace {

// A tree written compactly: name, expanded, requests, children.
struct Node {
    std::string name;
    bool expanded = false;
    std::vector<std::string> requests;
    std::vector<Node> children;
};

std::unique_ptr<Collection> build(const Node& n) {
    auto c = std::make_unique<Collection>();
    c->name = n.name;
    c->is_expanded = n.expanded;
    for (const std::string& r : n.requests) {
        c->requests.emplace_back();
        c->requests.back().name = r;
        c->requests.back().collection = c.get();
    }
    for (const Node& child : n.children) link_last_child(*c, build(child));
    return c;
}

std::vector<std::unique_ptr<Collection>> build_tree(const std::vector<Node>& nodes) {
    std::vector<std::unique_ptr<Collection>> roots;
    for (const Node& n : nodes) roots.push_back(build(n));
    return roots;
}

// One line per row: two spaces per level, then "v name" (open), "> name" (closed), "- name"
// (request) or "(empty)".
std::vector<std::string> render(const std::vector<std::unique_ptr<Collection>>& roots,
                                std::string_view search) {
    const std::string filter = sidebar_filter_from_search(search);
    const SidebarTreeRows view = sidebar_tree_rows(roots, SidebarFilterMatches(roots, filter));
    std::vector<std::string> lines;
    if (view.no_results) lines.push_back("NO RESULTS");
    for (const SidebarRow& row : view.rows) {
        std::string line(static_cast<std::size_t>(row.depth) * 2, ' ');
        switch (row.kind) {
            case SidebarRowKind::Collection:
                line += (row.open ? "v " : "> ") + row.collection->name;
                break;
            case SidebarRowKind::Request:
                line += "- " + row.collection->requests[row.request_index].name;
                break;
            case SidebarRowKind::EmptyNote:
                line += "(empty)";
                break;
        }
        lines.push_back(line);
    }
    return lines;
}

using Lines = std::vector<std::string>;

// Folder "ABC" (request x, child y with request z), folder "Other" (requests abc-req and
// q, child "Deep" with child "Deeper" holding request "needle", and an empty child "Void").
std::vector<Node> sample() {
    return {
        {"ABC", false, {"x"}, {{"y", false, {"z"}, {}}}},
        {"Other",
         true,
         {"abc-req", "q"},
         {{"Deep", false, {"d1"}, {{"Deeper", false, {"needle", "hay"}, {}}}},
          {"Void", true, {}, {}}}},
    };
}

TEST(SidebarFilter, ShowRules) {
    const auto roots = build_tree(sample());
    struct Case {
        const char* search;
        Lines want;
    } cases[] = {
        // No filter: expanded state decides; an open collection holding nothing shows the note.
        {"", {"> ABC", "v Other", "  > Deep", "  v Void", "  (empty)", "  - abc-req", "  - q"}},
        {" \t\xE3\x80\x80 ",  // only white space: no filter
         {"> ABC", "v Other", "  > Deep", "  v Void", "  (empty)", "  - abc-req", "  - q"}},
        // The folder's own name matched: all below it shown, all open.
        {"abc", {"v ABC", "  v y", "    - z", "  - x", "v Other", "  - abc-req"}},
        // One request deep in the tree: its ancestors open, its non-matching sibling hidden,
        // a sibling folder without matches not drawn, no note.
        {"needle", {"v Other", "  v Deep", "    v Deeper", "      - needle"}},
        {"  NEEDLE  ", {"v Other", "  v Deep", "    v Deeper", "      - needle"}},
        // An inner folder's name matched: its whole subtree shows, its parent only as a path.
        {"deep",
         {"v Other", "  v Deep", "    v Deeper", "      - needle", "      - hay", "    - d1"}},
        // An empty folder that matches by name shows open with nothing below it.
        {"void", {"v Other", "  v Void"}},
        {"zzz", {"NO RESULTS"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render(roots, c.search), c.want) << '"' << c.search << '"';
    // Filtering leaves the expanded flags alone.
    EXPECT_FALSE(roots[0]->is_expanded);
    EXPECT_TRUE(roots[1]->is_expanded);
}

TEST(SidebarFilter, ChildrenBeforeRequestsAndEmptyStates) {
    const auto roots = build_tree({
        {"OnlyRequests", true, {"r1", "r2"}, {}},
        {"OnlyChildren", true, {}, {{"c1", false, {}, {}}, {"c2", true, {"r"}, {}}}},
        {"Both", true, {"last"}, {{"first", true, {}, {}}}},
        {"Neither", true, {}, {}},
    });
    EXPECT_EQ(render(roots, ""), (Lines{"v OnlyRequests", "  - r1", "  - r2", "v OnlyChildren",
                                        "  > c1", "  v c2", "    - r", "v Both", "  v first",
                                        "  (empty)", "  - last", "v Neither", "(empty)"}));
    // Neither note shows with a filter; "Both" shows through its child "first" only, so its
    // request "last" (no "i") stays hidden.
    EXPECT_EQ(render(roots, "i"), (Lines{"v OnlyChildren", "  v c1", "  v c2", "    - r", "v Both",
                                         "  v first", "v Neither"}));
}

// Simple lower case of each code point, then bytes: upper and lower case letters beyond
// ASCII meet; mappings that would change the length of a text (ß to ss) do not happen.
TEST(SidebarFilter, UnicodeSimpleLowerCase) {
    struct Case {
        const char* name;
        const char* search;
        bool shown;
    } cases[] = {
        {"\xC3\x84RGER", "\xC3\xA4rg", true},  // ÄRGER / äRG
        {"\xC3\xA4rger", "\xC3\x84RG", true},  // ärger / ÄRG
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",
         true},  // ΣΟΦΊΑ / σοφία
        {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90", "\xD0\xBC\xD0\xBE\xD1\x81",
         true},  // МОСКВА / мос
        {"STRA\xE1\xBA\x9E"
         "E",
         "stra\xC3\x9F"
         "e",
         true},  // STRAẞE / straße
        {"stra\xC3\x9F"
         "e",
         "STRASSE", false},                                  // no full case folding
        {"\xCE\xA3", "\xCF\x82", false},                     // Σ is σ, never final ς
        {"istanbul", "\xC4\xB0stanbul", true},               // İ lowers to i
        {"caf\xC3\xA9", "CAFE", false},                      // accents are kept
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xE6\x96\x87", true},  // 中文 / 文
    };
    for (const Case& c : cases) {
        const auto roots = build_tree({{c.name, false, {}, {}}});
        EXPECT_EQ(render(roots, c.search).front() != "NO RESULTS", c.shown)
            << c.name << " / " << c.search;
        // Request names follow the same rule.
        const auto with_request = build_tree({{"folder", false, {c.name}, {}}});
        EXPECT_EQ(render(with_request, c.search).size(), c.shown ? 2u : 1u) << c.name;
    }
}

TEST(SidebarFilter, CollectionMatchesFilter) {
    const auto roots = build_tree(sample());
    const Collection& abc = *roots[0];
    const Collection& other = *roots[1];
    const Collection& deep = *other.first;
    struct Case {
        const Collection* c;
        const char* filter;
        bool want;
    } cases[] = {
        {&abc, "", true},        {&abc, "Ab", true},       {&abc, "z", true},
        {&abc, "needle", false}, {&other, "needle", true}, {&deep, "NEEDLE", true},
        {&deep, "q", false},     {&other, "abc", true},    {&other, "void", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(collection_matches_filter(*c.c, c.filter), c.want)
            << c.c->name << " " << c.filter;
    }
}

// Far deeper than any call stack could follow: both passes walk it with their own stacks.
TEST(SidebarFilter, DeepChainWithoutRecursion) {
    constexpr int DEPTH = 200000;
    std::vector<std::unique_ptr<Collection>> roots;
    roots.push_back(std::make_unique<Collection>());
    Collection* tail = roots.back().get();
    tail->name = "level";
    for (int i = 1; i < DEPTH; ++i) {
        auto child = std::make_unique<Collection>();
        child->name = "level";
        child->is_expanded = true;
        tail = link_last_child(*tail, std::move(child));
    }
    tail->requests.emplace_back();
    tail->requests.back().name = "bottom";

    const SidebarFilterMatches matches(roots, sidebar_filter_from_search("BOTTOM"));
    EXPECT_TRUE(matches.matches(*roots.front()));
    const SidebarTreeRows view = sidebar_tree_rows(roots, matches);
    ASSERT_EQ(view.rows.size(), static_cast<std::size_t>(DEPTH) + 1);
    EXPECT_EQ(view.rows.back().kind, SidebarRowKind::Request);
    EXPECT_EQ(view.rows.back().depth, DEPTH);
    // Unfiltered, the collapsed root hides the rest.
    EXPECT_EQ(sidebar_tree_rows(roots, SidebarFilterMatches(roots, "")).rows.size(), 1u);
}

}  // namespace
}  // namespace tf
