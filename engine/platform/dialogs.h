// Modal file dialogs: open one file, open several, save. A chooser program (zenity, else
// kdialog) is started with posix_spawnp and an argument vector, never through a shell; the
// engine clock stands still while it is open, and the window's events keep being queued.
// Cancelling or any failure gives false and no path. Main thread only.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// A filter: display name and pattern list ("*.json", or several joined by ';').
struct FileFilter {
    std::string name;
    std::string pattern;
};

enum class ChooserKind { Zenity, Kdialog };
enum class FileDialogKind { Open, OpenMulti, Save };

// Runs a chooser and collects what it writes on standard output. Tests install doubles.
class ChooserRunner {
public:
    virtual ~ChooserRunner() = default;
    // True when the program ran and exited with status 0 (a choice was made).
    virtual bool run(const std::vector<std::string>& argv, std::string* output) = 0;
};
// The runner that spawns the program (posix_spawnp, PATH lookup).
ChooserRunner& spawn_chooser_runner();
// Replaces the runner (null: the spawning one again).
void file_dialog_set_runner(ChooserRunner* runner);

// The filters shown: one ("All files", "*.*") when none are given, else the given ones in
// their order.
std::vector<FileFilter> build_filter_specs(std::span<const FileFilter> filters);

// The chooser found on PATH (zenity first), false when there is none.
bool find_chooser(ChooserKind* kind);

// The argument vector for a dialog. `parent_window` is the X11 window to attach to (0: none).
std::vector<std::string> chooser_arguments(ChooserKind chooser, FileDialogKind dialog,
                                           std::string_view title, std::string_view default_name,
                                           std::span<const FileFilter> filters,
                                           unsigned long parent_window);

// Splits a chooser's output into paths; paths that are not valid UTF-8 are dropped.
std::vector<std::string> parse_chooser_output(std::string_view output, bool multi);

bool file_dialog_open(std::string_view title, std::span<const FileFilter> filters,
                      std::string* path);
bool file_dialog_open_multi(std::string_view title, std::span<const FileFilter> filters,
                            std::vector<std::string>* paths);
bool file_dialog_save(std::string_view title, std::string_view default_name,
                      std::span<const FileFilter> filters, std::string* path);
bool backend_file_dialog_open(std::string_view title, std::span<const FileFilter> filters,
                              bool multi, std::vector<std::string>* paths);

}  // namespace quarn
