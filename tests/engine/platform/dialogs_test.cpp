// File dialogs through a stub chooser on this test's own PATH: the argument vector, cancel,
// several files, awkward paths, the engine clock standing still while the dialog is open, and
// a close request that closes an open chooser.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/dialogs.h"
#include "engine/platform/os.h"
#include "engine/platform/os_headless.h"

namespace quarn::test {
namespace {

namespace fs = std::filesystem;

// The stub records its arguments (NUL-separated) and answers with the prepared output and
// exit status. It uses absolute paths only, so PATH can hold nothing but the stub folder.
constexpr const char* STUB = R"SH(#!/bin/sh
for a in "$@"; do printf '%s\0' "$a" >> "$STUB_DIR/argv"; done
if [ -f "$STUB_DIR/sleep" ]; then /bin/sleep "$(/bin/cat "$STUB_DIR/sleep")"; fi
if [ -f "$STUB_DIR/output" ]; then /bin/cat "$STUB_DIR/output"; fi
if [ -f "$STUB_DIR/exit" ]; then exit "$(/bin/cat "$STUB_DIR/exit")"; fi
exit 0
)SH";

// Each test gets a scratch folder that is the whole of PATH, so the chooser found is the script
// installed there and not one of the machine. The folder also carries the conversation with the
// script: the test writes the answer before the dialog opens and reads the recorded arguments
// afterwards.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tf-dialogs-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Copied into a string at once, because the pointer from getenv may not survive the setenv
        // below.
        if (const char* p = std::getenv("PATH")) old_path_ = p;
        setenv("PATH", dir_.c_str(), 1);
        // The script finds its files through this variable, which the chooser process inherits.
        setenv("STUB_DIR", dir_.c_str(), 1);
        install("zenity");
        // Clears a runner set earlier, so the dialog starts a real process and the script is run.
        file_dialog_set_runner(nullptr);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        fs::remove_all(dir_);
    }
    // The same script serves as either chooser; only the file name decides which one the dialog
    // code finds. The stream is a temporary that closes at the end of its statement, so the script
    // is complete before it is made executable.
    void install(const char* name) {
        fs::path p = dir_ / name;
        std::ofstream(p) << STUB;
        chmod(p.c_str(), 0755);
    }
    // Both files are replaced, so a later call in the same test sets a fresh answer. An exit
    // status of 1 plays the cancelled dialog.
    void answer(const std::string& output, int exit_status = 0) {
        std::ofstream(dir_ / "output", std::ios::binary) << output;
        std::ofstream(dir_ / "exit") << exit_status;
    }
    // Splits the record at its NUL bytes, which cannot occur inside an argument, while a newline
    // can, as in the separator option. For "--save" and its NUL the loop cuts at index 6 and goes
    // on from 7. The script appends, so two runs without removing the file give both argument
    // lists in a row; no file gives an empty list.
    std::vector<std::string> argv() {
        std::ifstream in(dir_ / "argv", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string all = ss.str();
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i] == '\0') {
                out.push_back(all.substr(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }

    fs::path dir_;
    std::string old_path_;
};

// The path holds a space, a '|' and a letter outside ASCII. It must come back whole, with only the
// newline that ends the chooser's output removed.
TEST_F(Dialogs, OpenPassesTitleAndFiltersAsArguments) {
    answer("/home/u/my files/a|b ü.json\n");
    const FileFilter filters[] = {{"JSON files", "*.json"}, {"All files", "*"}};
    std::string path;
    ASSERT_TRUE(file_dialog_open("Import collection", filters, &path));
    EXPECT_EQ(path, "/home/u/my files/a|b ü.json");
    std::vector<std::string> expected = {"--file-selection", "--modal", "--title=Import collection",
                                         "--file-filter=JSON files | *.json",
                                         "--file-filter=All files | *"};
    EXPECT_EQ(argv(), expected);
}

TEST_F(Dialogs, NoFiltersShowAllFiles) {
    answer("/tmp/x\n");
    std::string path;
    ASSERT_TRUE(file_dialog_open("Open", {}, &path));
    std::vector<std::string> args = argv();
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.back(), "--file-filter=All files | *");
    // The general list uses "*.*" for all files, while the zenity argument above shows a plain
    // "*".
    EXPECT_EQ(build_filter_specs({}).size(), 1u);
    EXPECT_EQ(build_filter_specs({})[0].pattern, "*.*");
}

TEST_F(Dialogs, SeveralPatternsInOneFilter) {
    answer("/tmp/x\n");
    const FileFilter filters[] = {{"Data", "*.json;*.txt"}};
    std::string path;
    ASSERT_TRUE(file_dialog_open("Open", filters, &path));
    // The semicolons between patterns become the spaces zenity expects.
    EXPECT_EQ(argv().back(), "--file-filter=Data | *.json *.txt");
}

TEST_F(Dialogs, CancelGivesNothingAndKeepsTheClock) {
    answer("", 1);
    std::ofstream(dir_ / "sleep") << "0.3";
    engine_clock_start();
    std::int64_t before = engine_clock();
    // A value of its own shows that a cancelled dialog leaves the caller's string alone, rather
    // than emptying it.
    std::string path = "unchanged";
    auto wall = std::chrono::steady_clock::now();
    EXPECT_FALSE(file_dialog_open("Open", {}, &path));
    auto waited = std::chrono::steady_clock::now() - wall;
    std::int64_t after = engine_clock();
    EXPECT_EQ(path, "unchanged");
    // Proves that the chooser really took time; otherwise the clock check below would pass without
    // testing the pause. The limit sits a little under the 0.3 seconds slept.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(after - before, 100'000'000) << "the clock must not count the dialog's time";
    EXPECT_TRUE(engine_clock_running());
}

// A chooser a person leaves open: it notes its process id and that of the program it
// started, which would keep it open for ten minutes.
constexpr const char* OPEN_STUB = R"SH(#!/bin/sh
/bin/sleep 600 &
echo "$$ $!" > "$STUB_DIR/started.tmp"
/bin/mv "$STUB_DIR/started.tmp" "$STUB_DIR/started"
wait
)SH";

// Signal 0 delivers nothing and only asks whether the process exists. An ended process that was
// not reaped still counts as existing, so false for the chooser also means it was waited for.
bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

// The close request (a SIGTERM comes as one) arrives while each kind of chooser is open: the
// chooser is closed with what it started, the dialog gives nothing as if cancelled, and the
// request stays for the frame loop to take.
TEST_F(Dialogs, TheCloseRequestClosesAnOpenChooser) {
    // Writing over the installed script keeps its executable mode, so no chmod is needed.
    std::ofstream(dir_ / "zenity") << OPEN_STUB;
    const FileFilter filters[] = {{"JSON files", "*.json"}};
    struct Case {
        const char* name;
        std::function<bool()> open;
    };
    const Case cases[] = {
        {"open",
         [&] {
             std::string path;
             return file_dialog_open("Import", filters, &path);
         }},
        {"open several",
         [&] {
             std::vector<std::string> paths;
             return file_dialog_open_multi("Select file(s) to upload", {}, &paths);
         }},
        {"save",
         [&] {
             std::string path;
             return file_dialog_save("Export", "c.json", filters, &path);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file left by the case before would make the wait below end before this case's chooser
        // is up.
        fs::remove(dir_ / "started");
        auto owned = std::make_unique<HeadlessBackend>();
        // Taken before the backend is moved into the engine; used only until the deinit at the end
        // of the case.
        HeadlessBackend* os = owned.get();
        init_with_backend("dialogs", std::move(owned));
        // The case before leaves this set, and with it set no chooser would be started.
        engine.quit_requested = false;
        // The first pump while the chooser is open brings the close request, once the chooser
        // is up.
        os->script([&] {
            // The wait is bounded, so a chooser that never starts still gets the close request,
            // and the check for the file reports it. The script puts the file in place by renaming
            // it, so once it exists both process ids can be read.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!fs::exists(dir_ / "started") && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            os_event_queue_window_close_requested();
        });
        const auto wall = std::chrono::steady_clock::now();
        EXPECT_FALSE(c.open());
        // The script above may wait 60 seconds, so the limit is larger than that, yet far below
        // the 600 seconds the chooser would stay open.
        EXPECT_LT(std::chrono::steady_clock::now() - wall, std::chrono::seconds(120))
            << "the dialog waited for the chooser";
        ASSERT_TRUE(fs::exists(dir_ / "started")) << "the chooser never ran";
        pid_t chooser = 0, child = 0;
        std::ifstream(dir_ / "started") >> chooser >> child;
        EXPECT_FALSE(alive(chooser)) << "the chooser was reaped";
        // The program the chooser started ends too (it is nobody's child to reap here).
        for (int i = 0; i < 6000 && alive(child); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(alive(child)) << "what the chooser started is gone";
        // Checked before the loop below takes the events out of the queue.
        EXPECT_TRUE(os_close_requested());
        EXPECT_TRUE(engine_clock_running());
        // The request waits in the queue for the frame loop.
        bool queued = false;
        // Empties the whole queue and remembers whether the request was in it, as other events may
        // stand before or after it.
        while (const OsEvent* e = os_event_queue_poll())
            queued = queued || e->kind == OsEventKind::WINDOW_CLOSE_REQUESTED;
        EXPECT_TRUE(queued);
        EXPECT_TRUE(engine.quit_requested);
        deinit();
    }
    // The engine state outlives the test, and a request left set would keep later dialogs from
    // opening.
    engine.quit_requested = false;
}

// Once the quit is under way no chooser is started at all.
TEST_F(Dialogs, NoChooserOpensOnceTheQuitIsUnderWay) {
    // A good answer is ready, so only the quit flag can make the first call fail. The last call,
    // with the flag cleared, proves it by succeeding.
    answer("/tmp/x\n");
    engine.quit_requested = true;
    std::string path;
    EXPECT_FALSE(file_dialog_open("Open", {}, &path));
    engine.quit_requested = false;
    EXPECT_FALSE(fs::exists(dir_ / "argv")) << "the chooser was not started";
    EXPECT_TRUE(file_dialog_open("Open", {}, &path));
}

TEST_F(Dialogs, SeveralFiles) {
    // One of the names contains '|', which is zenity's default separator. The list stays
    // unambiguous because the dialog asks for a newline instead.
    answer("/a/one.json\n/b c/two|2.json\n/ü/drei.json\n");
    std::vector<std::string> paths;
    ASSERT_TRUE(file_dialog_open_multi("Import", {}, &paths));
    std::vector<std::string> expected = {"/a/one.json", "/b c/two|2.json", "/ü/drei.json"};
    EXPECT_EQ(paths, expected);
    std::vector<std::string> args = argv();
    EXPECT_NE(std::find(args.begin(), args.end(), "--multiple"), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "--separator=\n"), args.end());
}

TEST_F(Dialogs, SeveralFilesSkipNamesThatAreNotUtf8) {
    // The byte 0xff never occurs in UTF-8. In a list only the bad name is dropped, and the good
    // one still counts as success.
    answer("/a/good.json\n/a/bad\xff.json\n");
    std::vector<std::string> paths;
    ASSERT_TRUE(file_dialog_open_multi("Import", {}, &paths));
    EXPECT_EQ(paths, std::vector<std::string>{"/a/good.json"});

    // 0xc3 opens a two-byte character, but a '.' follows. With a single file there is nothing else
    // to return, so the dialog fails.
    answer("/a/bad\xc3.json\n");
    std::string path;
    EXPECT_FALSE(file_dialog_open("Import", {}, &path));
}

TEST_F(Dialogs, SaveProposesTheNameAndConfirmsOverwriting) {
    answer("/home/u/My API.postman_collection.json\n");
    const FileFilter filters[] = {{"JSON files", "*.json"}};
    std::string path;
    ASSERT_TRUE(file_dialog_save("Export", "My API.postman_collection.json", filters, &path));
    EXPECT_EQ(path, "/home/u/My API.postman_collection.json");
    std::vector<std::string> expected = {"--file-selection",
                                         "--modal",
                                         "--title=Export",
                                         "--save",
                                         "--confirm-overwrite",
                                         "--filename=My API.postman_collection.json",
                                         "--file-filter=JSON files | *.json"};
    EXPECT_EQ(argv(), expected);
}

TEST_F(Dialogs, ShellTextInTheTitleStaysText) {
    answer("", 1);
    std::string title = "$(touch " + (dir_ / "pwned").string() + "); `true` | x";
    std::string path;
    EXPECT_FALSE(file_dialog_open(title, {}, &path));
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
    // The title comes third, after the two fixed options, and must arrive byte for byte. A shell
    // in between would have replaced the $( ) and backtick parts.
    EXPECT_EQ(argv()[2], "--title=" + title);
}

TEST_F(Dialogs, KdialogWhenThereIsNoZenity) {
    fs::remove(dir_ / "zenity");
    install("kdialog");
    answer("/x/one\n/x/two\n");
    const FileFilter filters[] = {{"JSON files", "*.json"}, {"All files", "*"}};
    std::vector<std::string> paths;
    ASSERT_TRUE(file_dialog_open_multi("Import", filters, &paths));
    EXPECT_EQ(paths.size(), 2u);
    // Unlike zenity, kdialog gets all filters in one argument, joined by ";;", after a start
    // folder of ".". The separate output puts each path on a line of its own.
    std::vector<std::string> expected = {"--title",
                                         "Import",
                                         "--getopenfilename",
                                         ".",
                                         "JSON files (*.json);;All files (*)",
                                         "--multiple",
                                         "--separate-output"};
    EXPECT_EQ(argv(), expected);
}

// kdialog reads the proposed name as a bare argument: one that begins with '-' must not be read
// as an option of its own.
TEST_F(Dialogs, KdialogSaveNameThatLooksLikeAnOptionStaysAName) {
    fs::remove(dir_ / "zenity");
    install("kdialog");
    const FileFilter filters[] = {{"JSON files", "*.json"}};
    // A leading '-' gets "./" put in front, so "-x.json" is passed as "./-x.json"; an ordinary
    // name stays as it is. An empty name becomes ".", so the filter after it keeps its position.
    struct Case {
        const char* name;
        const char* passed;
    } cases[] = {
        {"--help.postman_collection.json", "./--help.postman_collection.json"},
        {"-x.json", "./-x.json"},
        {"My API.json", "My API.json"},
        {"", "."},
    };
    for (const Case& c : cases) {
        // The script appends to its record, so without this the indexes below would read the first
        // case's arguments again.
        fs::remove(dir_ / "argv");
        answer("/x/out.json\n");
        std::string path;
        ASSERT_TRUE(file_dialog_save("Export", c.name, filters, &path)) << c.name;
        const std::vector<std::string> got = argv();
        ASSERT_GE(got.size(), 4u) << c.name;
        EXPECT_EQ(got[2], "--getsavefilename") << c.name;
        EXPECT_EQ(got[3], c.passed) << c.name;
    }
}

TEST_F(Dialogs, NoChooserAtAll) {
    fs::remove(dir_ / "zenity");
    std::string path;
    EXPECT_FALSE(file_dialog_open("Open", {}, &path));
    // The way out without any chooser must leave the clock running as well.
    EXPECT_TRUE(engine_clock_running());
}

TEST_F(Dialogs, ChooserThatCannotStart) {
    fs::path p = dir_ / "zenity";
    std::ofstream(p) << "not a program";
    // Without the executable bit the file is there under the right name but cannot be run; the
    // dialog must then return false.
    chmod(p.c_str(), 0644);
    std::string path;
    EXPECT_FALSE(file_dialog_open("Open", {}, &path));
}

}  // namespace
}  // namespace quarn::test
