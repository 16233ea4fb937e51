#include "app/logic/sidebar_search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/model/lifecycle.h"

namespace tf {
namespace {

using Clock = std::chrono::steady_clock;

// "Alpha" (requests "one", "two"; child "Beta" with request "three"), "Gamma" (request
// "four"), collapsed.
std::vector<std::unique_ptr<Collection>> small_tree() {
    std::vector<std::unique_ptr<Collection>> roots;
    auto add = [](Collection& c, const char* name) {
        c.requests.emplace_back();
        c.requests.back().name = name;
        c.requests.back().collection = &c;
    };
    roots.push_back(std::make_unique<Collection>());
    roots.back()->name = "Alpha";
    add(*roots.back(), "one");
    add(*roots.back(), "two");
    auto beta = std::make_unique<Collection>();
    beta->name = "Beta";
    add(*beta, "three");
    link_last_child(*roots.back(), std::move(beta));
    roots.push_back(std::make_unique<Collection>());
    roots.back()->name = "Gamma";
    add(*roots.back(), "four");
    return roots;
}

// The rows as names: a collection's name, or its name and the request's.
std::vector<std::string> row_names(const SidebarTreeRows& rows) {
    std::vector<std::string> out;
    for (const SidebarRow& r : rows.rows) {
        if (r.kind == SidebarRowKind::Request) {
            out.push_back(r.collection->name + "/" + r.collection->requests[r.request_index].name);
        } else {
            out.push_back(r.collection->name);
        }
    }
    return out;
}

using Names = std::vector<std::string>;  // row_names of the rows

class SidebarSearchTest : public ::testing::Test {
protected:
    // One frame's update with a budget that never runs out.
    void frame(std::string_view search) {
        cache_.update(roots_, search, generation_, 1 << 20, Clock::now() + std::chrono::hours(1));
    }
    // One frame's update doing a single step of `bytes`.
    void small_frame(std::string_view search, std::size_t bytes) {
        cache_.update(roots_, search, generation_, bytes, Clock::time_point{});
    }

    std::vector<std::unique_ptr<Collection>> roots_ = small_tree();
    std::uint64_t generation_ = 1;
    SidebarSearchCache cache_;
};

// Frames with the same text and the same tree match no name and build no row again.
TEST_F(SidebarSearchTest, AFrameWithUnchangedTextAndTreeDoesNoWork) {
    frame("thr");
    EXPECT_EQ(row_names(cache_.rows()), (Names{"Alpha", "Beta", "Beta/three"}));
    const std::uint64_t matchings = cache_.matchings_begun();
    const std::uint64_t builds = cache_.row_builds();
    EXPECT_EQ(matchings, 1u);
    for (int i = 0; i < 10; ++i) frame("thr");
    frame("  THR ");  // the same filter, written otherwise
    EXPECT_EQ(cache_.matchings_begun(), matchings);
    EXPECT_EQ(cache_.row_builds(), builds);
    EXPECT_FALSE(cache_.pending());
    EXPECT_EQ(row_names(cache_.rows()), (Names{"Alpha", "Beta", "Beta/three"}));
}

// What makes the flags or the rows be worked out again, and what does not.
TEST_F(SidebarSearchTest, WhatChangesTheMatchesAndTheRows) {
    frame("o");
    EXPECT_EQ(row_names(cache_.rows()),
              (Names{"Alpha", "Alpha/one", "Alpha/two", "Gamma", "Gamma/four"}));
    std::uint64_t matchings = cache_.matchings_begun();
    std::uint64_t builds = cache_.row_builds();
    auto expect = [&](const char* what, int more_matchings, int more_builds) {
        EXPECT_EQ(cache_.matchings_begun(), matchings + more_matchings) << what;
        EXPECT_EQ(cache_.row_builds(), builds + more_builds) << what;
        matchings = cache_.matchings_begun();
        builds = cache_.row_builds();
    };

    // Another text.
    frame("tw");
    expect("another text", 1, 1);
    EXPECT_EQ(row_names(cache_.rows()), (Names{"Alpha", "Alpha/two"}));

    // A name changed in place and the tree's generation moved: its owner tells.
    roots_[1]->requests[0].name = "twelve";
    ++generation_;
    frame("tw");
    expect("a rename", 1, 1);
    EXPECT_EQ(row_names(cache_.rows()), (Names{"Alpha", "Alpha/two", "Gamma", "Gamma/twelve"}));

    // A request added: its list's length changed, seen without the generation.
    roots_[1]->requests.emplace_back();
    roots_[1]->requests.back().name = "twenty";
    frame("tw");
    expect("a request added", 1, 1);
    EXPECT_EQ(row_names(cache_.rows()),
              (Names{"Alpha", "Alpha/two", "Gamma", "Gamma/twelve", "Gamma/twenty"}));

    // A collection expanded: with a filter every row is open already, so nothing is matched
    // again; the rows follow it (they show it once the filter goes).
    roots_[0]->is_expanded = true;
    frame("tw");
    expect("expanded with a filter", 0, 1);
    frame("");
    expect("the filter gone", 0, 1);
    EXPECT_EQ(row_names(cache_.rows()),
              (Names{"Alpha", "Beta", "Alpha/one", "Alpha/two", "Gamma"}));
    roots_[0]->is_expanded = false;
    frame("");
    expect("collapsed without a filter", 0, 1);
    EXPECT_EQ(row_names(cache_.rows()), (Names{"Alpha", "Gamma"}));

    // A collection removed.
    roots_.pop_back();
    frame("");
    expect("a collection removed", 0, 1);
    EXPECT_EQ(row_names(cache_.rows()), (Names{"Alpha"}));
    frame("zzz");
    expect("no result", 1, 1);
    EXPECT_TRUE(cache_.rows().no_results);
    EXPECT_EQ(cache_.shown_search(), "zzz");
}

// With a step of a few bytes a frame, the flags take several frames: meanwhile the rows
// shown are the last complete ones, and a text typed meanwhile starts the work again. The
// end is what one frame with a budget to spare gives.
TEST_F(SidebarSearchTest, FlagsSpreadOverFramesKeepThePreviousRowsUntilDone) {
    frame("");
    const Names all = row_names(cache_.rows());
    small_frame("t", 1);
    EXPECT_TRUE(cache_.pending());
    EXPECT_FALSE(cache_.filtering());
    EXPECT_EQ(row_names(cache_.rows()), all);
    small_frame("th", 1);  // typed meanwhile: the work starts again for the new text
    EXPECT_EQ(cache_.matchings_begun(), 2u);
    int frames = 1;
    while (cache_.pending()) {
        EXPECT_EQ(row_names(cache_.rows()), all);
        small_frame("th", 1);
        ++frames;
        ASSERT_LT(frames, 100);
    }
    // Six names: a step of one byte each counts a name at least as a whole step.
    EXPECT_GE(frames, 6);
    EXPECT_EQ(cache_.matchings_begun(), 2u);
    EXPECT_TRUE(cache_.filtering());
    EXPECT_EQ(cache_.shown_search(), "th");
    EXPECT_EQ(row_names(cache_.rows()), (Names{"Alpha", "Beta", "Beta/three"}));

    // Cleared while the next text is still worked on: the full tree at once.
    small_frame("thx", 1);
    EXPECT_TRUE(cache_.pending());
    small_frame("", 1);
    EXPECT_FALSE(cache_.pending());
    EXPECT_EQ(row_names(cache_.rows()), all);
}

// A name of megabytes is searched a step at a time, over frames.
TEST_F(SidebarSearchTest, AHugeNameIsSearchedOverFrames) {
    roots_[1]->name = std::string(8 << 20, 'n') + "Needle";
    frame("");
    int frames = 0;
    do {
        small_frame("needle", 1 << 20);
        ++frames;
        ASSERT_LT(frames, 100);
    } while (cache_.pending());
    EXPECT_GE(frames, 8);
    ASSERT_EQ(cache_.rows().rows.size(), 2u);
    EXPECT_EQ(cache_.rows().rows[0].collection, roots_[1].get());
}

// The tree changed while the flags were being worked out (a collection freed and another
// made): the steps never go on through the old tree, and the rows are built from the new.
TEST_F(SidebarSearchTest, ATreeChangedDuringTheStepsIsWalkedAfresh) {
    frame("");
    small_frame("o", 1);
    ASSERT_TRUE(cache_.pending());
    roots_.erase(roots_.begin());  // "Alpha" and "Beta" freed
    roots_.push_back(std::make_unique<Collection>());
    roots_.back()->name = "Omega";
    while (cache_.pending() || row_names(cache_.rows()) != Names{"Gamma", "Gamma/four", "Omega"}) {
        small_frame("o", 1);
        ASSERT_LT(cache_.matchings_begun(), 5u);
    }
    EXPECT_EQ(cache_.matchings_begun(), 2u);

    // Forgotten (a collection is about to be freed): worked out again.
    cache_.forget();
    frame("o");
    EXPECT_EQ(cache_.matchings_begun(), 3u);
    EXPECT_EQ(row_names(cache_.rows()), (Names{"Gamma", "Gamma/four", "Omega"}));
}

}  // namespace
}  // namespace tf
