/*
 * Turns a request to open or save a file into a run of an external chooser program and returns the
 * chosen paths. The open and save entry points all reach run_dialog, which picks a chooser, builds
 * its argument vector, hands it to a ChooserRunner and parses the captured output. A replacement
 * runner set through file_dialog_set_runner takes the place of the spawning one. The call blocks
 * its caller until the chooser ends or a close request arrives, but window events are pumped in
 * between, so code reached from the event pump can run before a dialog call returns.
 */
#include "engine/platform/dialogs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/utf8.h"
#include "engine/platform/children.h"
#include "engine/platform/os.h"
#include "engine/platform/os_backend.h"
#include "engine/platform/quarn_log.h"

using tf::utf8_valid;

namespace quarn {
namespace {

// Null selects the spawning runner. The pointer is borrowed, so an installed runner must outlive
// every dialog call made while it is set.
ChooserRunner* g_runner = nullptr;

// "*.json;*.txt" -> {"*.json", "*.txt"}; the Windows "*.*" means every file.
std::vector<std::string> split_patterns(std::string_view pattern) {
    // Empty pieces are dropped and spaces around a piece are trimmed, so "*.json; *.txt;" gives
    // two patterns. The result is never empty: a pattern with nothing usable in it becomes "*".
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t end = pattern.find(';', start);
        if (end == std::string_view::npos) end = pattern.size();
        std::string p(pattern.substr(start, end - start));
        while (!p.empty() && p.front() == ' ') p.erase(p.begin());
        while (!p.empty() && p.back() == ' ') p.pop_back();
        if (p == "*.*") p = "*";
        if (!p.empty()) out.push_back(p);
        // When the last piece ends at pattern.size(), this moves start one past the size and ends
        // the loop. The <= in the condition lets a piece that starts exactly at the end be looked
        // at; it is empty and is dropped.
        start = end + 1;
    }
    if (out.empty()) out.push_back("*");
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += sep;
        out += p;
    }
    return out;
}

// Walks PATH in order and tests each folder for an executable entry, without starting anything. An
// unset PATH finds nothing.
bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest(path);
    while (true) {
        auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // By POSIX convention an empty PATH entry means the current folder.
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        // The last entry has no colon after it, so this test comes after the entry has been tried
        // and before the prefix is removed.
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

class SpawnRunner : public ChooserRunner {
public:
    // Blocks until the child closes its output, then reaps it and judges the exit status. The
    // output is handed over whatever that status is, so the caller must look at the return value
    // first.
    bool run(const std::vector<std::string>& argv, std::string* output) override {
        int fds[2];
        // Close-on-exec keeps both pipe ends from leaking into other programs started meanwhile; a
        // stray copy of the write end would hold back the end of file that the loop waits for.
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        // A group of its own, ended with what it started when the program ends.
        pid_t pid = 0;
        const bool started = child_spawn(argv, fds[1], &pid);
        // The parent's copy of the write end must go before reading starts, or read would never
        // report end of file after the chooser exits.
        close(fds[1]);
        if (!started) {
            close(fds[0]);
            return false;
        }
        std::string out;
        char buf[4096];
        bool open = true;
        while (open) {
            pollfd p{fds[0], POLLIN, 0};
            // The 10 ms timeout bounds the wait, so events and the close request are still looked
            // at while the chooser writes nothing.
            int ready = poll(&p, 1, 10);
            if (ready > 0) {
                ssize_t n = read(fds[0], buf, sizeof buf);
                if (n > 0) {
                    // Output may arrive in several pieces, so it is gathered here and split into
                    // paths only once it is complete.
                    out.append(buf, static_cast<std::size_t>(n));
                } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                    // Zero bytes means that the write end is closed. EINTR and EAGAIN only mean to
                    // try again on the next turn.
                    open = false;
                }
            } else if (ready < 0 && errno != EINTR) {
                open = false;
            }
            // The window's events keep being queued while the dialog is open.
            if (OsBackend* b = os_backend()) b->pump_events();
            // The close request is not kept waiting for a person to close the chooser: it is
            // closed as if cancelled, and the quit goes on.
            if (open && os_close_requested()) {
                quarn_log(LogLevel::Info, "Closed the file chooser for the close request");
                close(fds[0]);
                child_end(pid);
                return false;
            }
        }
        close(fds[0]);
        // An ending of the program that took it meanwhile reaps it.
        if (!child_release(pid)) return false;
        int status = 0;
        // A signal can interrupt the wait, so EINTR repeats it; any other error leaves no status
        // to judge and counts as failure.
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return false;
        }
        if (output) *output = std::move(out);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

// Runs one dialog with the clock paused; false and nothing when cancelled or failed.
bool run_dialog(FileDialogKind kind, std::string_view title, std::string_view default_name,
                std::span<const FileFilter> filters, std::vector<std::string>* paths) {
    // A quit under way opens no chooser.
    if (os_close_requested()) return false;
    // From here there is no early return, so a cancelled or failed dialog also reaches the restart
    // below.
    engine_clock_stop();
    bool ok = false;
    std::vector<std::string> result;
    ChooserKind chooser = ChooserKind::Zenity;
    // The search runs even when a replacement runner is set, so the arguments that runner receives
    // follow the chooser installed on the machine. With none installed they take the zenity form.
    bool found = find_chooser(&chooser);
    if (found || g_runner) {
        unsigned long parent = os_backend() ? os_backend()->native_window_id() : 0;
        auto argv = chooser_arguments(chooser, kind, title, default_name, filters, parent);
        std::string output;
        ChooserRunner& runner = g_runner ? *g_runner : spawn_chooser_runner();
        if (runner.run(argv, &output)) {
            // A chooser can exit with status 0 and still give no usable path, for example when the
            // only one is not valid UTF-8. That counts as a failure, so true means at least one
            // path.
            result = parse_chooser_output(output, kind == FileDialogKind::OpenMulti);
            ok = !result.empty();
        }
    } else {
        quarn_log(LogLevel::Warning, "No file chooser found: install zenity or kdialog");
    }
    if (!engine_clock_running()) engine_clock_start();
    // The caller's vector is replaced only on success and keeps its old contents otherwise.
    if (ok && paths) *paths = std::move(result);
    return ok;
}

}  // namespace

ChooserRunner& spawn_chooser_runner() {
    static SpawnRunner runner;
    return runner;
}

void file_dialog_set_runner(ChooserRunner* runner) {
    g_runner = runner;
}

// The "*.*" given here becomes "*" in split_patterns before a chooser sees it.
std::vector<FileFilter> build_filter_specs(std::span<const FileFilter> filters) {
    if (filters.empty()) return {{"All files", "*.*"}};
    return {filters.begin(), filters.end()};
}

bool find_chooser(ChooserKind* kind) {
    if (on_path("zenity")) {
        *kind = ChooserKind::Zenity;
        return true;
    }
    if (on_path("kdialog")) {
        *kind = ChooserKind::Kdialog;
        return true;
    }
    return false;
}

std::vector<std::string> chooser_arguments(ChooserKind chooser, FileDialogKind dialog,
                                           std::string_view title, std::string_view default_name,
                                           std::span<const FileFilter> filters,
                                           unsigned long parent_window) {
    std::vector<FileFilter> specs = build_filter_specs(filters);
    std::vector<std::string> argv;
    if (chooser == ChooserKind::Zenity) {
        argv = {"zenity", "--file-selection", "--modal", "--title=" + std::string(title)};
        if (parent_window != 0) argv.push_back("--attach=" + std::to_string(parent_window));
        if (dialog == FileDialogKind::OpenMulti) {
            argv.push_back("--multiple");
            // A newline separator makes zenity's list look like kdialog's --separate-output, so
            // one parser serves both.
            argv.push_back("--separator=\n");
        }
        if (dialog == FileDialogKind::Save) {
            argv.push_back("--save");
            argv.push_back("--confirm-overwrite");
            if (!default_name.empty()) argv.push_back("--filename=" + std::string(default_name));
        }
        for (const FileFilter& f : specs) {
            // Zenity wants the name, a bar, then patterns parted by spaces: name "Data" with
            // "*.json;*.txt" gives "--file-filter=Data | *.json *.txt". Each filter is an argument
            // of its own.
            argv.push_back("--file-filter=" + f.name + " | " +
                           join(split_patterns(f.pattern), " "));
        }
        return argv;
    }
    // kdialog takes all filters in one argument in Qt's form, parted by ";;", as in "Data (*.json
    // *.txt);;All files (*)".
    std::vector<std::string> qt_filters;
    for (const FileFilter& f : specs) {
        qt_filters.push_back(f.name + " (" + join(split_patterns(f.pattern), " ") + ")");
    }
    argv = {"kdialog", "--title", std::string(title)};
    if (parent_window != 0) {
        argv.push_back("--attach");
        argv.push_back(std::to_string(parent_window));
    }
    if (dialog == FileDialogKind::Save) {
        argv.push_back("--getsavefilename");
        // kdialog reads its start path as a bare argument: a name that begins with '-' (a
        // collection called "--help") would be read as an option, so it is given relative to
        // the current folder, which is where a bare name points too.
        std::string start = default_name.empty() ? std::string(".") : std::string(default_name);
        if (start.front() == '-') start.insert(0, "./");
        argv.push_back(std::move(start));
    } else {
        argv.push_back("--getopenfilename");
        // The filter is the second bare argument after the option, so a start folder has to be
        // given to hold the first place.
        argv.push_back(".");
    }
    argv.push_back(join(qt_filters, ";;"));
    if (dialog == FileDialogKind::OpenMulti) {
        argv.push_back("--multiple");
        argv.push_back("--separate-output");
    }
    return argv;
}

std::vector<std::string> parse_chooser_output(std::string_view output, bool multi) {
    // Only one newline is removed, the one the chooser adds after its answer. A single path is
    // then taken whole, even if the file name itself contains a newline.
    if (!output.empty() && output.back() == '\n') output.remove_suffix(1);
    std::vector<std::string> paths;
    if (output.empty()) return paths;
    if (!multi) {
        if (utf8_valid(output)) paths.emplace_back(output);
        return paths;
    }
    std::size_t start = 0;
    // With multi, "/a\n/b\n" has become "/a\n/b" and gives two paths. An invalid path is skipped
    // and the others are kept.
    while (start <= output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view p = output.substr(start, end - start);
        if (!p.empty() && utf8_valid(p)) paths.emplace_back(p);
        start = end + 1;
    }
    return paths;
}

bool backend_file_dialog_open(std::string_view title, std::span<const FileFilter> filters,
                              bool multi, std::vector<std::string>* paths) {
    return run_dialog(multi ? FileDialogKind::OpenMulti : FileDialogKind::Open, title, "", filters,
                      paths);
}

bool file_dialog_open(std::string_view title, std::span<const FileFilter> filters,
                      std::string* path) {
    std::vector<std::string> paths;
    if (!backend_file_dialog_open(title, filters, false, &paths)) return false;
    // Taking the first element relies on run_dialog returning true only with a non-empty list.
    if (path) *path = paths.front();
    return true;
}

bool file_dialog_open_multi(std::string_view title, std::span<const FileFilter> filters,
                            std::vector<std::string>* paths) {
    return backend_file_dialog_open(title, filters, true, paths);
}

bool file_dialog_save(std::string_view title, std::string_view default_name,
                      std::span<const FileFilter> filters, std::string* path) {
    std::vector<std::string> paths;
    if (!run_dialog(FileDialogKind::Save, title, default_name, filters, &paths)) return false;
    if (path) *path = paths.front();
    return true;
}

}  // namespace quarn
