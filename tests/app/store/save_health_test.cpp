// What the user is told about failing saves: the first failure at once, a lasting one at most
// once a minute, the first success after failures once; each kind of save apart, and why the
// saves of a kind fail while they do.
#include "app/store/save_health.h"

#include <gtest/gtest.h>

#include <vector>

namespace tf {
namespace {

constexpr std::int64_t S = 1'000'000'000;

TEST(SaveHealth, NoticesFollowTheRunOfFailures) {
    using K = SaveNoticeKind;
    using T = SaveTarget;
    struct Step {
        std::int64_t at_s;
        T target;
        bool ok;
        std::vector<SaveNotice> told;
    };
    const SaveNotice tabs_full{T::Session, K::Failed, "full"};
    const SaveNotice tabs_back{T::Session, K::Recovered, ""};
    const SaveNotice tree_full{T::Tree, K::Failed, "full"};
    const SaveNotice tree_back{T::Tree, K::Recovered, ""};
    const std::vector<Step> steps = {
        {0, T::Session, true, {}},             // success with nothing before: nothing to say
        {1, T::Session, false, {tabs_full}},   // the first failure of the run
        {2, T::Session, false, {}},            // still failing, within the minute
        {60, T::Session, false, {}},           // 59 s after the notice
        {61, T::Session, false, {tabs_full}},  // a minute after it
        {62, T::Tree, false, {tree_full}},     // the tree has its own notices
        {63, T::Session, true, {tabs_back}},   // works again: said once
        {64, T::Session, true, {}},
        {65, T::Session, false, {tabs_full}},  // a new run of failures is told at once
        {66, T::Tree, true, {tree_back}},
        {67, T::Tree, true, {}},
    };
    save_health_reset();
    for (const Step& s : steps) {
        save_health_report(s.target, s.ok, "full", s.at_s * S);
        EXPECT_EQ(save_health_take_notices(), s.told) << "at " << s.at_s << " s";
    }
    save_health_reset();
}

TEST(SaveHealth, TheReasonOfAFailureLastsUntilASaveOfItsKindWorks) {
    using T = SaveTarget;
    save_health_reset();
    save_health_report(T::Settings, false, "Is a directory", 0);
    save_health_report(T::Cookies, false, "database or disk is full", 1);
    save_health_report(T::Settings, false, "No space left on device", 2);
    EXPECT_EQ(save_health_failure(T::Settings), "No space left on device") << "the latest reason";
    EXPECT_EQ(save_health_failure(T::Cookies), "database or disk is full");
    EXPECT_EQ(save_health_failure(T::Tree), std::nullopt);
    EXPECT_EQ(save_health_failure(T::Session), std::nullopt);
    save_health_report(T::Settings, true, "", 3);
    EXPECT_EQ(save_health_failure(T::Settings), std::nullopt);
    EXPECT_EQ(save_health_failure(T::Cookies), "database or disk is full");
    const std::vector<SaveNotice> told = {
        {T::Settings, SaveNoticeKind::Failed, "Is a directory"},
        {T::Cookies, SaveNoticeKind::Failed, "database or disk is full"},
        {T::Settings, SaveNoticeKind::Recovered, ""}};
    EXPECT_EQ(save_health_take_notices(), told);
    save_health_reset();
    EXPECT_EQ(save_health_failure(T::Cookies), std::nullopt);
}

}  // namespace
}  // namespace tf
