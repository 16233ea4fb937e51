// Whole-file reads and atomic writes on real files.
#include "base/file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "tests/support/files.h"

namespace tf {
namespace {

namespace fs = std::filesystem;
using test::read_file;

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string, and it holds the real path afterwards.
        std::string pattern = (fs::temp_directory_path() / "tf_file_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(std::string_view name) const { return (dir_ / name).string(); }
    // Counts the direct entries of the folder, which is how the tests notice a temporary file that
    // was left behind.
    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    static mode_t mode_of(const std::string& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        // The mask drops the file type bits and keeps the permissions with the set-id and sticky
        // bits.
        return st.st_mode & 07777;
    }
    fs::path dir_;
};

TEST_F(FileTest, ReadsWholeFilesAndRefusesTheRest) {
    // The NUL at byte 7 shows that the read goes by length and does not stop at a terminator.
    std::string bytes(200000, 'x');
    bytes[7] = '\0';
    std::ofstream(path("a"), std::ios::binary) << bytes;
    std::string out, error;
    ASSERT_TRUE(file_read_all(path("a"), out, &error));
    EXPECT_EQ(out, bytes);

    int err = 0;
    EXPECT_FALSE(file_read_all(path("missing"), out, &error, &err));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_EQ(err, ENOENT);
    EXPECT_FALSE(file_read_all(dir_.string(), out, &error));
    EXPECT_EQ(error, "Is a directory");
    // A pipe without a writer would block an ordinary open and read.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(file_read_all(path("fifo"), out, &error));
    EXPECT_EQ(error, "Not a regular file");
}

TEST_F(FileTest, AtomicWriteCreatesAndReplaces) {
    // The mask belongs to the whole process and differs between environments; fixing it at 022
    // makes the expected 0644 certain.
    const mode_t old_mask = ::umask(022);
    ASSERT_TRUE(file_write_atomic(path("new"), "first"));
    ::umask(old_mask);
    EXPECT_EQ(read_file(path("new")), "first");
    EXPECT_EQ(mode_of(path("new")), 0644u);

    // 0611 has execute bits that an ordinary new file would not get, so finding it again shows
    // that it came from the replaced file.
    ASSERT_EQ(::chmod(path("new").c_str(), 0611), 0);
    ASSERT_TRUE(file_write_atomic(path("new"), "second"));
    EXPECT_EQ(read_file(path("new")), "second");
    EXPECT_EQ(mode_of(path("new")), 0611u);  // a replaced file keeps its mode

    // A mode given by the caller wins over the 0611 of the old file.
    ASSERT_TRUE(file_write_atomic(path("new"), "third", {.mode = 0600}));
    EXPECT_EQ(mode_of(path("new")), 0600u);
    EXPECT_EQ(entries(), 1u);  // no temporary file left
}

TEST_F(FileTest, AtomicWriteGoesThroughSymbolicLinks) {
    ASSERT_TRUE(file_write_atomic(path("target"), "old"));
    // The relative target is resolved from the link's own folder, not from the working directory.
    fs::create_symlink("target", path("link"));
    ASSERT_TRUE(file_write_atomic(path("link"), "new"));
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_EQ(read_file(path("target")), "new");
}

TEST_F(FileTest, FailedWriteLeavesTheOldFile) {
    ASSERT_TRUE(file_write_atomic(path("kept"), "old bytes"));
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    // Writing past the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write fail with an error instead.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Only the soft limit is lowered, so it can be raised again without privileges. Four bytes are
    // fewer than the 21 to be written.
    small.rlim_cur = 4;
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string error;
    // The result is only stored here and checked after the limit and the handler are back, since
    // both apply to the whole process.
    const bool ok = file_write_atomic(path("kept"), "much longer new bytes", {}, &error);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "File too large");
    EXPECT_EQ(read_file(path("kept")), "old bytes");
    EXPECT_EQ(entries(), 1u);

    EXPECT_FALSE(file_write_atomic(path("no/dir/file"), "x", {}, &error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(file_write_atomic(dir_.string(), "x", {}, &error));
    EXPECT_EQ(error, "Is a directory");
}

}  // namespace
}  // namespace tf
