#include "app/logic/sidebar_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/http/http_text.h"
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

// What the matcher did before it searched in pieces: both texts lowered whole, then a search.
bool contains_lowering_whole(std::string_view name, std::string_view filter) {
    return unicode_lower(name).find(unicode_lower(filter)) != std::string::npos;
}

// Searched a piece of `budget` bytes at a time.
bool contains_in_pieces(std::string_view name, std::string_view filter, std::size_t budget) {
    LoweredTextSearch search(unicode_lower(filter));
    while (!search.advance(name, budget)) {
    }
    return search.found();
}

// The search in pieces finds what lowering the whole name found, for pieces of any size:
// letters beyond ASCII, mappings that change a letter's length in bytes (ẞ to ß, İ to i, the
// Kelvin sign to k), invalid bytes, and matches that cross a piece's end.
TEST(SidebarFilter, SearchInPiecesFindsWhatLoweringTheWholeNameFound) {
    struct Case {
        const char* name;
        const char* filter;
        bool found;
    } cases[] = {
        {"Folder 12", "der 1", true},
        {"Folder 12", "DER 1", true},
        {"Folder 12", "der 13", false},
        {"abcabcabd", "abcabd", true},  // a false start just before the match
        {"aaaaaaaab", "aaab", true},
        {"STRA\xE1\xBA\x9E"
         "E",
         "\xC3\x9F"
         "e",
         true},                              // STRAẞE / ße
        {"\xC4\xB0stanbul", "istan", true},  // İstanbul / istan
        {"\xE2\x84\xAA"
         "elvin",
         "kel", true},  // Kelvin sign / kel
        {"stra\xC3\x9F"
         "e",
         "ss", false},                               // no full case folding
        {"bad \xFF\xC3 bytes", "\xFF\xC3 b", true},  // invalid bytes match themselves
        {"cut at the end \xE2\x82", "end \xE2\x82", true},
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91", "\xCF\x86\xCE\xAF", true},  // ΣΟΦΊΑ / φί
        {"", "a", false},
        {"short", "longer than the name", false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(contains_lowering_whole(c.name, c.filter), c.found)
            << c.name << " / " << c.filter;
        for (std::size_t budget : {1, 2, 3, 5, 8, 13, 64, 1 << 20}) {
            EXPECT_EQ(contains_in_pieces(c.name, c.filter, budget), c.found)
                << c.name << " / " << c.filter << " in pieces of " << budget;
        }
    }
}

// The same answers as lowering whole names, over many names made of letters whose lower
// case differs in length or lies in another script, and filters cut from them.
TEST(SidebarFilter, SearchInPiecesAgreesWithLoweringWholeOnManyNames) {
    const char* const letters[] = {
        "a",    "A",        "b",        "B",        "\xC3\x9F", "\xE1\xBA\x9E", "\xC4\xB0",
        "i",    "\xC4\xB1", "\xCE\xA3", "\xCF\x83", "\xCF\x82", "\xE2\x84\xAA", "k",
        "\xFF", " "};
    std::mt19937 random(7);
    auto pick = [&](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += letters[random() % std::size(letters)];
        return out;
    };
    int found = 0;
    for (int round = 0; round < 400; ++round) {
        const std::string name = pick(1 + random() % 24);
        // Half of the filters are cut from the name (found mostly), half made anew.
        std::string filter;
        if (round % 2 == 0) {
            const std::size_t from = random() % name.size();
            filter = name.substr(from, 1 + random() % 6);
        } else {
            filter = pick(1 + random() % 3);
        }
        if (unicode_lower(filter).empty()) continue;
        const bool want = contains_lowering_whole(name, filter);
        found += want ? 1 : 0;
        for (std::size_t budget : {1, 2, 3, 7, 64}) {
            ASSERT_EQ(contains_in_pieces(name, filter, budget), want)
                << '"' << name << "\" / \"" << filter << "\" in pieces of " << budget;
        }
    }
    EXPECT_GT(found, 100);  // the table is not all misses
}

// A name of megabytes is searched in pieces of 1 MiB: a match that crosses a piece's end is
// found, also when a letter of two bytes is cut by it; a false start there is not.
TEST(SidebarFilter, AMatchAcrossThePiecesOfAHugeName) {
    constexpr std::size_t MIB = 1 << 20;
    struct Case {
        std::size_t at;  // where the text is put into the name of 'n's
        const char* text;
        const char* filter;
        bool found;
    } cases[] = {
        {MIB - 2, "FOLDER", "folder", true},
        {MIB - 1, "FOLDER", "folder", true},
        {MIB, "FOLDER", "folder", true},
        {2 * MIB - 3, "FOLDER", "folder", true},
        {MIB - 1, "\xC4\xB0STANBUL", "istanbul", true},  // İ cut by the piece's end
        {MIB - 1, "\xE1\xBA\x9E", "\xC3\x9F", true},     // ẞ cut, lowered to ß
        {MIB - 3, "FOLDEX", "folder", false},
        {3 * MIB - 6, "FOLDER", "folder", true},  // at the very end
    };
    for (const Case& c : cases) {
        std::string name(3 * MIB, 'n');
        name.replace(c.at, std::strlen(c.text), c.text);
        EXPECT_EQ(lowered_text_contains(name, c.filter), c.found) << c.at << " " << c.text;
        EXPECT_EQ(contains_lowering_whole(name, c.filter), c.found) << c.at << " " << c.text;
    }
}

// Flags made in steps of any size are the flags made at once.
TEST(SidebarFilter, FlagsMadeInStepsAreTheFlagsMadeAtOnce) {
    const auto roots = build_tree(sample());
    for (const char* search : {"abc", "needle", "deep", "void", "zzz", "E", "q"}) {
        const std::string filter = sidebar_filter_from_search(search);
        const SidebarTreeRows whole = sidebar_tree_rows(roots, SidebarFilterMatches(roots, filter));
        for (std::size_t budget : {1, 2, 5, 64, 100, 1000}) {
            SidebarFilterMatches steps;
            steps.begin(roots, filter);
            int calls = 0;
            while (!steps.advance(budget)) ++calls;
            ASSERT_TRUE(steps.complete());
            if (budget < SidebarFilterMatches::NAME_COST) {
                EXPECT_GT(calls, 5) << search;
            }
            const SidebarTreeRows stepped = sidebar_tree_rows(roots, steps);
            EXPECT_EQ(stepped.no_results, whole.no_results) << search << " " << budget;
            ASSERT_EQ(stepped.rows.size(), whole.rows.size()) << search << " " << budget;
            for (std::size_t i = 0; i < whole.rows.size(); ++i) {
                EXPECT_EQ(stepped.rows[i].collection, whole.rows[i].collection);
                EXPECT_EQ(stepped.rows[i].request_index, whole.rows[i].request_index);
                EXPECT_EQ(stepped.rows[i].kind, whole.rows[i].kind);
            }
        }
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
