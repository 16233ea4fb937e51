// The crash layer writes its report when a child process dies of a fatal signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/platform/crash_reporting.h"
#include "tests/support/files.h"

using tf::test::read_file;

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

// The volatile access keeps the compiler from dropping the write, and noinline keeps the crash in
// a frame of its own.
__attribute__((noinline)) void crash_by_null_write() {
    volatile int* p = nullptr;
    *p = 1;
}

// The name is also compared with the report, which must hold the signal's number and name side by
// side, such as "signal: 11 SIGSEGV" on Linux.
struct CrashCase {
    const char* name;
    int signal;
    void (*crash)();
};

TEST(CrashReporting, ReportOnFatalSignalInChild) {
    const CrashCase cases[] = {
        {"SIGSEGV", SIGSEGV, crash_by_null_write},
        {"SIGABRT", SIGABRT, [] { std::abort(); }},
    };
    for (const CrashCase& c : cases) {
        char tmpl[] = "/tmp/tf-crash-XXXXXX";
        // mkdtemp fills in the X characters in place, so tmpl names the new folder from here on.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Neither level below the scratch folder exists yet, so the crash layer has to create
        // both.
        fs::path db = fs::path(tmpl) / "data" / ".sentry-native";
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CrashReportingOptions options;
            options.database_path = db.string();
            options.release = "v9.8.7";
            // _exit skips the exit handlers and stream buffers inherited from the test program.
            // Status 3 means the layer did not start, 4 that the crash returned.
            if (!crash_reporting_init(options)) _exit(3);
            c.crash();
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // After writing its report the handler must still let the process die of the original
        // signal; a normal exit fails here.
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name << " status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;

        std::vector<fs::path> reports;
        for (const auto& entry : fs::directory_iterator(db)) reports.push_back(entry.path());
        // Exactly one entry: a temporary file left beside the report would fail this too.
        ASSERT_EQ(reports.size(), 1u) << c.name;
        EXPECT_EQ(reports[0].filename().string().rfind(
                      CRASH_REPORT_PREFIX + std::to_string(pid) + "-", 0),
                  0u);
        std::string report = read_file(reports[0]);
        EXPECT_NE(report.find(std::string("signal: ") + std::to_string(c.signal) + " " + c.name),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("release: v9.8.7\n"), std::string::npos);
        // The child set no environment, so this is the default.
        EXPECT_NE(report.find("environment: production\n"), std::string::npos);
        auto bt = report.find("backtrace:\n");
        ASSERT_NE(bt, std::string::npos);
        // The heading takes 11 characters, so a size above bt + 20 leaves at least 10 characters
        // of trace.
        EXPECT_GT(report.size(), bt + 20) << "backtrace lines follow";
        // The folder must be open to its owner alone, mode 0700.
        EXPECT_EQ(fs::status(db).permissions() & fs::perms::all, fs::perms::owner_all);
        fs::remove_all(tmpl);
    }
}

TEST(CrashReporting, CloseRestoresThePreviousHandlers) {
    char tmpl[] = "/tmp/tf-crash-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    struct sigaction before {};
    // A null new action only reads the current one. The test compares with what it found, because
    // the handler need not be the default.
    sigaction(SIGSEGV, nullptr, &before);
    CrashReportingOptions options;
    options.database_path = std::string(tmpl) + "/db";
    ASSERT_TRUE(crash_reporting_init(options));
    EXPECT_TRUE(crash_reporting_active());
    crash_reporting_close();
    EXPECT_FALSE(crash_reporting_active());
    struct sigaction after {};
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(before.sa_handler, after.sa_handler);
    fs::remove_all(tmpl);
}

TEST(CrashReporting, UnusableFolderRefusesToStart) {
    CrashReportingOptions options;
    // Folders cannot be created under /proc, even by root, so this fails whoever runs the test.
    options.database_path = "/proc/self/no-such-place/.sentry-native";
    EXPECT_FALSE(crash_reporting_init(options));
    EXPECT_FALSE(crash_reporting_active());
}

}  // namespace
}  // namespace quarn::test
