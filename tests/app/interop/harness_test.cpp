// The tallowfern-interop convert tool: exit codes, what it prints, and what it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/interop/importer.h"
#include "base/version.h"
#include "tests/app/interop/interop_test_util.h"

// Runs the built converter as a child process and checks its exit code, both output streams and
// the files it leaves. Each test of the fixture gets a fresh temporary directory, builds paths
// inside it, and passes an argument list to the spawn helper, which returns once the child has
// ended. The expected codes are 0 for a conversion, 1 for input or output that fails, and 2 for
// wrong arguments. The environment declared here is handed to the child unchanged.
extern char** environ;

namespace tf {
namespace {

namespace fs = std::filesystem;
using test::fixture_path;
using test::read_file;

// An exit code of -1 means the child was not started, so it can't be mistaken for a code the tool
// returned.
struct ToolRun {
    int exit_code = -1;
    std::string out, err;
};

// Takes the arguments by value because the tool's path goes in front and the child's argv points
// into these very strings. The list must not grow once the pointers are taken, so the insert comes
// first.
ToolRun run_tool(std::vector<std::string> args) {
    const std::string tool = std::string(TF_BINARY_DIR) + "/tools/tallowfern-interop";
    args.insert(args.begin(), tool);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path dir = fs::temp_directory_path();
    const std::string out_path = (dir / ("tf_tool_out_" + std::to_string(::getpid()))).string();
    const std::string err_path = (dir / ("tf_tool_err_" + std::to_string(::getpid()))).string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptors 1 and 2 go to files, not pipes, so a long output can't block the child while the
    // parent sits in waitpid. O_TRUNC clears what an earlier run with the same process id may have
    // left.
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ToolRun run;
    if (posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A death by signal is mapped above the tool's own codes, as shells do: signal 11 gives
        // 139, so a crash can't pass for the expected 1 or 2.
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&fa);
    // Read after the wait, when the child has written all it will write. The names depend on the
    // process id alone, so they are removed here before the next call uses them again.
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
    return run;
}

class Harness : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
        // string holds the real name afterwards.
        std::string pattern = (fs::temp_directory_path() / "tf_harness_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(std::string_view name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(Harness, ConvertsACollectionAndPrintsItsWarnings) {
    const std::string out = path("out.json");
    ToolRun r = run_tool({"convert", fixture_path("postman_full.json"), out});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    // One line per warning, the same texts Import Collection logs.
    std::string want;
    for (const std::string& w : test::import_fixture("postman_full.json").report.warnings())
        want += w + "\n";
    EXPECT_EQ(r.err, want);
    // OUT holds what Export writes for the imported collection.
    CollectionFileImport again = import_collection_file(out);
    ASSERT_TRUE(again.collection);
    EXPECT_EQ(again.collection->name, "Shop API");
    // Converting the tool's own output again changes nothing: each URL text already holds
    // the query its rows hold.
    ASSERT_EQ(run_tool({"convert", out, path("twice.json")}).exit_code, 0);
    EXPECT_EQ(read_file(path("twice.json")), read_file(out));
}

TEST_F(Harness, ConvertsInsomniaAndEnvironments) {
    ToolRun r = run_tool({"convert", fixture_path("insomnia_groups.json"), path("i.json")});
    EXPECT_EQ(r.exit_code, 0);
    // Looks for one warning inside the output, since this import may print others around it.
    EXPECT_NE(r.err.find("Ignoring collection with an empty id: \"No id\"\n"), std::string::npos);
    ToolRun env = run_tool({"convert", fixture_path("postman_environment.json"), path("env.json")});
    EXPECT_EQ(env.exit_code, 0);
    EXPECT_EQ(env.err, "");
    // Compares the whole text, so key order and spacing count too. The disabled row and the row
    // with an empty key are both written out, and the version macro is joined in as a string
    // literal.
    EXPECT_EQ(
        read_file(path("env.json")),
        R"({"name":"Staging","values":[)"
        R"({"key":"host","value":"staging.example","type":"default","enabled":true},)"
        R"({"key":"token","value":"abc","type":"default","enabled":false},)"
        R"({"key":"no_enabled","value":"kept on","type":"default","enabled":true},)"
        R"({"key":"null_enabled","value":"also on","type":"default","enabled":true},)"
        R"({"key":"","value":"empty name","type":"default","enabled":true},)"
        R"({"key":"bare","value":"","type":"default","enabled":true}],)"
        R"("_postman_variable_scope":"environment","_postman_exported_using":"tallowfern-)" TF_VERSION_TEXT
        R"("})");
}

TEST_F(Harness, RefusedInputPrintsOneLineAndLeavesOutAlone) {
    const std::string existing = path("existing.json");
    std::ofstream(existing) << "old bytes\n";
    // The word after "Failed to import" shows which importer took the file. The environment with a
    // bad value is recognised as one and reported as such, while the globals file matches neither
    // format and gets the collection message.
    const struct {
        std::string in;
        std::string err;
    } cases[] = {
        {fixture_path("garbage.bin"),
         "Failed to import collection: Not valid JSON: invalid literal at byte 0\n"},
        {fixture_path("postman_v20.json"),
         "Failed to import collection: Unrecognized collection format (expected Postman or "
         "Insomnia v4)\n"},
        {fixture_path("postman_globals.json"),
         "Failed to import collection: Unrecognized collection format (expected Postman or "
         "Insomnia v4)\n"},
        {fixture_path("postman_environment_number.json"),
         "Failed to import environment: Invalid Postman environment: values[0].value: expected "
         "text, found number\n"},
        {fixture_path("insomnia_no_workspace.json"),
         "Failed to import collection: No workspace found in the Insomnia file\n"},
        {path("missing.json"),
         "Failed to import collection: Couldn't read the file: No such file or directory\n"},
        {dir_.string(), "Failed to import collection: Couldn't read the file: Is a directory\n"},
    };
    for (const auto& c : cases) {
        // Each input runs twice, once over a file that exists and once towards a name that
        // doesn't, so a refusal must neither truncate the first nor create the second.
        for (const std::string& out : {existing, path("new.json")}) {
            ToolRun r = run_tool({"convert", c.in, out});
            EXPECT_EQ(r.exit_code, 1) << c.in;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err) << c.in;
        }
        EXPECT_EQ(read_file(existing), "old bytes\n");
        EXPECT_FALSE(fs::exists(path("new.json")));
    }
}

TEST_F(Harness, ReadingAPipeDoesNotHang) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until a writer appears, and none does here.
    // run_tool waits without a time limit, so a tool that blocked would stall this test instead of
    // failing it.
    ToolRun r = run_tool({"convert", fifo, path("o.json")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Failed to import collection: Couldn't read the file: Not a regular file\n");
}

TEST_F(Harness, UnwritableOutPrintsTheExportError) {
    ToolRun r =
        run_tool({"convert", fixture_path("postman_json5.json"), path("no/such/dir/out.json")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "Failed to export collection: Couldn't write the file: No such file or directory\n");
    // OUT is an existing directory here, so the write fails for another reason than the absent
    // parent above.
    ToolRun d = run_tool({"convert", fixture_path("postman_json5.json"), dir_.string()});
    EXPECT_EQ(d.exit_code, 1);
    EXPECT_EQ(d.err, "Failed to export collection: Couldn't write the file: Is a directory\n");
    ToolRun e = run_tool({"convert", fixture_path("postman_environment.json"), path("x/y.json")});
    EXPECT_EQ(e.exit_code, 1);
    EXPECT_EQ(e.err,
              "Failed to export environment: Couldn't write the file: No such file or directory\n");
    // Nothing but OUT itself is ever created.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

TEST_F(Harness, ReplacedOutKeepsItsMode) {
    const std::string out = path("kept.json");
    std::ofstream(out) << "old";
    // Set by chmod because the mode of a newly created file also depends on the umask.
    ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    ToolRun r = run_tool({"convert", fixture_path("postman_json5.json"), out});
    ASSERT_EQ(r.exit_code, 0);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // The mask drops the file type bits: a regular file with mode 0100640 becomes 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Without this check, a tool that left the file alone would pass the mode test.
    EXPECT_NE(read_file(out), "old");
}

TEST_F(Harness, WrongArgumentsExitTwo) {
    // Covers too few arguments, too many, and the right number with an unknown command. A request
    // for help counts as a wrong call too, with code 2 and the usage line on the error stream.
    const std::vector<std::vector<std::string>> cases = {
        {},         {"convert"}, {"convert", "a"}, {"convert", "a", "b", "c"}, {"export", "a", "b"},
        {"--help"},
    };
    for (const auto& args : cases) {
        ToolRun r = run_tool(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "usage: tallowfern-interop convert IN OUT\n");
    }
}

}  // namespace
}  // namespace tf
