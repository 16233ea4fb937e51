/*
 * Compares the texts that formatting, quoting, joining and line building return with expected
 * ones, then follows whole messages from the log calls to an observer. The observer outlives the
 * test case that sets it, so a case either takes it out again or runs in a child process that
 * dies. The death test's observer copies messages to the child's error output, where the parent
 * looks for them.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tf {
namespace {

enum class Color { Red, Green };
// Declared after the logger's header, so a template there finds it only by argument-dependent
// lookup, which needs it in Color's own namespace.
std::string_view enum_name(Color c) {
    return c == Color::Red ? "Red" : "Green";
}

TEST(Log, FormatVerbs) {
    // A verb without an argument leaves a marker in its place, and an argument without a verb is
    // appended with its value, so a wrong call still yields a readable text.
    struct Case {
        std::string got;
        std::string want;
    } cases[] = {
        {log_sprintf("n=%d s=%s", 42, "x"), "n=42 s=x"},
        {log_sprintf("%v", Color::Green), "Green"},
        {log_sprintf("%q", std::string("a\"b\n")), "\"a\\\"b\\n\""},
        {log_sprintf("100%%"), "100%"},
        {log_sprintf("%d %d", 1), "1 %!MISSING"},
        {log_sprintf("x", 7), "x %!EXTRA(7)"},
        {log_sprintf("%v", true), "true"},
    };
    for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// A text too long to log whole (a name of many megabytes) is cut at a character's start, and
// its size is said; one that fits is quoted whole.
TEST(Log, QuotedTextsPastTheLimitAreCutAndSized) {
    // Exactly at the limit: the longest text that is still quoted without a cut.
    const std::string fits(LOG_QUOTE_MAX_BYTES, 'a');
    EXPECT_EQ(log_sprintf("%q", fits), "\"" + fits + "\"");
    // 3 << 20 is 3145728, the size expected below: it counts the whole text, not the part kept,
    // and stands outside the quotes.
    const std::string big = std::string(3 << 20, 'n');
    EXPECT_EQ(log_sprintf("Collection %q is part of a parent cycle", big),
              "Collection \"" + std::string(LOG_QUOTE_MAX_BYTES, 'n') +
                  "\u2026\" (3145728 bytes)" + " is part of a parent cycle");
    // A two-byte character across the limit is left out whole, not split.
    const std::string accents = std::string(LOG_QUOTE_MAX_BYTES - 1, 'x') + "\u00e9\u00e9";
    // The first accent takes the limit's last byte and one beyond it, so the cut falls back to
    // LOG_QUOTE_MAX_BYTES - 1 bytes.
    EXPECT_EQ(log_quote(accents), "\"" + std::string(LOG_QUOTE_MAX_BYTES - 1, 'x') + "\u2026\" (" +
                                      std::to_string(accents.size()) + " bytes)");
}

TEST(Log, JoinWithBlanks) {
    EXPECT_EQ(log_join("Failed to open:", "x", 3), "Failed to open: x 3");
}

TEST(Log, LinePrefix) {
    std::string line = log_format_line(LogLevel::Info, "/a/b/store.cpp", 12, "store_load", "hi");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(line.rfind("[INFO ] --- ", 0), 0u);
    EXPECT_NE(line.find("store.cpp:12:store_load"), std::string::npos);
    EXPECT_EQ(line.substr(line.size() - 3), " hi");
    EXPECT_EQ(log_format_line(LogLevel::Warning, "f", 1, "g", "").rfind("[WARN ] --- ", 0), 0u);
    EXPECT_EQ(log_format_line(LogLevel::Error, "f", 1, "g", "").rfind("[ERROR] --- ", 0), 0u);
    EXPECT_EQ(log_format_line(LogLevel::Debug, "f", 1, "g", "").rfind("[DEBUG] --- ", 0), 0u);
}

TEST(Log, NullCStringPrintsPlaceholder) {
    const char* none = nullptr;
    EXPECT_EQ(log_join("value:", none), "value: (null)");
    EXPECT_EQ(log_sprintf("%q", none), "\"(null)\"");
    char buf[] = "abc";
    EXPECT_EQ(log_sprintf("%s", static_cast<char*>(buf)), "abc");
}

TEST(Log, ObserverSeesMessages) {
    std::vector<std::pair<LogLevel, std::string>> seen;
    log_set_observer([&](LogLevel l, std::string_view m) { seen.emplace_back(l, std::string(m)); });
    log(LogLevel::Warning, "Failed to open:", "x");
    logf(LogLevel::Error, "code %d", 7);
    // The observer holds a reference to `seen`, so it must be gone before the vector is destroyed;
    // the next message shows that it is.
    log_set_observer({});
    log(LogLevel::Info, "not seen");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, LogLevel::Warning);
    EXPECT_EQ(seen[0].second, "Failed to open: x");
    EXPECT_EQ(seen[1].second, "code 7");
}

// A failed TF_ENSURE logs Fatal "unsatisfied ensure: " and the condition (or the name given)
// and aborts; a holding one does nothing.
TEST(LogDeathTest, EnsureLogsTheCheckAndAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs only in the child process. With `named` true the second check aborts first, so the last
    // one is reached only with false; the first check holds and must print nothing.
    auto fail = [](bool named) {
        log_set_observer([](LogLevel level, std::string_view m) {
            std::fprintf(stderr, "%s %.*s\n", level == LogLevel::Fatal ? "fatal" : "other",
                         static_cast<int>(m.size()), m.data());
        });
        const int answer = 41;
        TF_ENSURE(answer == 41);
        if (named) TF_ENSURE(answer == 42, "the named check");
        TF_ENSURE(answer == 42);
    };
    EXPECT_EXIT(fail(false), testing::KilledBySignal(SIGABRT),
                "fatal unsatisfied ensure: answer == 42");
    EXPECT_EXIT(fail(true), testing::KilledBySignal(SIGABRT),
                "fatal unsatisfied ensure: the named check");
}

}  // namespace
}  // namespace tf
