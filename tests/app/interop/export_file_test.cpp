// Export Collection and Export Environment writing files: the atomic way, keeping modes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "app/interop/environment.h"
#include "app/interop/exporter.h"
#include "app/model/lifecycle.h"
#include "tests/app/interop/interop_test_util.h"
#include "tests/support/store_fixture.h"

namespace tf {
namespace {

using test::read_file;

// Each URL takes at least 22 bytes, so 200 of them alone pass 4400 bytes. The failed-write test
// needs the export to be well over its 1000-byte limit.
std::unique_ptr<Collection> big_collection() {
    auto c = std::make_unique<Collection>();
    c->id = ulid_generate();
    c->name = "Big";
    for (int i = 0; i < 200; ++i) {
        Request& r = c->requests.emplace_back();
        r.id = ulid_generate();
        r.name = "request " + std::to_string(i);
        r.url = "https://example.test/" + std::to_string(i);
    }
    return c;
}

// Limits the size of files this process may write while it lives.
class FileSizeLimit {
public:
    // The old limit is read first so the destructor can put it back. Only the soft limit is
    // lowered; the hard one stays, which lets an unprivileged process raise the soft limit again.
    // Both the limit and the signal setting apply to the whole process.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        // The handler goes back after the limit, so no write can meet the low limit while SIGXFSZ
        // has its default action, which ends the process.
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(ExportFile, WritesTheBytesAndReportsSuccess) {
    testing::TempDir dir;
    auto c = big_collection();
    const std::string path = (dir / "out.postman_collection.json").string();
    FileExport r = export_collection_file(*c, path);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.report.log.empty());
    EXPECT_EQ(r.report.toasts,
              (std::vector<InteropToast>{{false, "Collection exported successfully"}}));
    // The file must hold exactly what the in-memory exporter returns, with nothing added by the
    // writing step.
    EXPECT_EQ(read_file(path), export_collection_to_postman_v21(*c));
}

TEST(ExportFile, AFailedWriteLeavesTheOldFileByteForByte) {
    testing::TempDir dir;
    const std::string path = (dir / "old.json").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the export starts.
    std::ofstream(path) << "the old export";
    auto c = big_collection();
    FileExport r;
    {
        // The inner scope lifts the limit before the checks run, so reading back and reporting are
        // not held to 1000 bytes.
        FileSizeLimit limit(1000);
        r = export_collection_file(*c, path);
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(read_file(path), "the old export");
    ASSERT_EQ(r.report.log.size(), 1u);
    EXPECT_EQ(r.report.log[0].level, LogLevel::Error);
    // The log line carries the path, while the toast leaves it out and names the step that failed.
    // Both end in the system's text for EFBIG.
    EXPECT_EQ(r.report.log[0].text, "Failed to export collection \"" + path + "\": File too large");
    EXPECT_EQ(r.report.toasts,
              (std::vector<InteropToast>{
                  {true, "Failed to export collection: Couldn't write the file: File too large"}}));
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ExportFile, EnvironmentExportTexts) {
    testing::TempDir dir;
    Environment e;
    e.name = "Env";
    const std::string path = (dir / "env.json").string();
    FileExport ok = export_environment_file(e, path);
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.report.toasts,
              (std::vector<InteropToast>{{false, "Environment exported successfully"}}));
    EXPECT_EQ(read_file(path), export_environment(e));
    // The directory none is not created, so this also pins that the exporter does not make parent
    // directories but fails with ENOENT.
    const std::string missing = (dir / "none" / "env.json").string();
    FileExport bad = export_environment_file(e, missing);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.report.log[0].text,
              "Failed to export environment \"" + missing + "\": No such file or directory");
    EXPECT_EQ(bad.report.error_toast(),
              "Failed to export environment: Couldn't write the file: No such file or directory");
}

TEST(ExportFile, ReplacedFileKeepsItsModeAndNewFilesFollowTheUmask) {
    testing::TempDir dir;
    auto c = big_collection();
    const std::string kept = (dir / "kept.json").string();
    std::ofstream(kept) << "x";
    // chmod sets the mode regardless of the umask. 0604 is an unlikely result for a newly created
    // file, so finding it afterwards shows that the mode was carried over.
    ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
    ASSERT_TRUE(export_collection_file(*c, kept).ok);
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    // st_mode also holds the file type; the mask leaves the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, 0604u);

    // With this mask a file created as 0666 ends up as 0666 & ~027 = 0640, the value checked
    // below.
    const mode_t old_mask = ::umask(027);
    const std::string fresh = (dir / "fresh.json").string();
    // The result is kept in a variable so the old umask is back before an assertion can leave the
    // test early.
    const bool ok = export_collection_file(*c, fresh).ok;
    ::umask(old_mask);
    ASSERT_TRUE(ok);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace tf
