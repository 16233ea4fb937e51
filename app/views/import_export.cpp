/*
 * Asks the user for files and connects the choice to the import and export actions. An import is
 * converted on the import thread into a record and a report callback, which runs once the main
 * thread has taken the file and its outcome is known. An export hands over two callbacks, one that
 * writes the file and one for records that could not be read, and each returns a closure that
 * shows the report. Work off the main thread thus only prepares what the user is told, and the
 * toasts come when those closures run.
 */
#include "app/views/import_export.h"

#include <string>
#include <utility>
#include <vector>

#include "app/actions/exports.h"
#include "app/actions/imports.h"
#include "app/interop/exporter.h"
#include "app/interop/importer.h"
#include "app/interop/report.h"
#include "app/model/i18n.h"
#include "app/store/save_health.h"
#include "app/widgets/toast.h"
#include "base/log.h"
#include "engine/platform/dialogs.h"
#include "engine/platform/os.h"

namespace tf {

namespace {

// These stay untranslated here: i18n_get translates them when a toast is made, and only then is %s
// filled in.
constexpr std::string_view COLLECTION_FAILED = i18n_noop("Failed to import collection: %s");
constexpr std::string_view ENVIRONMENT_FAILED = i18n_noop("Failed to import environment: %s");
// An import kept in memory by a run that saves nothing.
constexpr std::string_view COLLECTION_KEPT =
    i18n_noop("Collection imported, but it will not be saved: %s");
constexpr std::string_view ENVIRONMENT_KEPT =
    i18n_noop("Environment imported, but it will not be saved: %s");

std::vector<quarn::FileFilter> json_filters() {
    return {{std::string(i18n_get("JSON files")), "*.json"},
            {std::string(i18n_get("All files")), "*"}};
}

// Exports and imports both end here. The report goes to the log as well as to the toasts, so a
// report stripped of its success toast is still logged.
void show_report(const InteropReport& report) {
    interop_write_log(report);
    for (const InteropToast& t : report.toasts) {
        show_toast(t.error ? ToastKind::Error : ToastKind::Success, t.text);
    }
}

// How the user learns how an export to a file ended (its thread hands it to the main thread).
ExportTell told(FileExport file) {
    // The report is moved into the closure, which is called after `file` is gone.
    return [report = std::move(file.report)] { show_report(report); };
}

// What a failed save shows instead of the success toast: the records are in the sidebar
// but not in the store, and the user must know.
void show_save_failure(std::string_view failure_format) {
    // With ENVIRONMENT_FAILED, the English toast reads "Failed to import environment: Couldn't
    // save it to the local store".
    show_toast(ToastKind::Error, log_sprintf(i18n_get(failure_format),
                                             i18n_get("Couldn't save it to the local store")));
}

// The report without its success toast (the save decides about that).
InteropReport without_success(InteropReport report) {
    // Works on its own copy of the report. Error toasts stay, so problems found in the conversion
    // are still shown when the save goes wrong.
    std::erase_if(report.toasts, [](const InteropToast& t) { return !t.error; });
    return report;
}

// What the user learns of one file once the main thread took it.
std::function<void(ImportOutcome)> reporter(InteropReport report, std::string_view failure_format,
                                            std::string_view kept_format, std::string path) {
    // The closure owns the report and the path because it runs after the converter has returned.
    // The two formats are only views, so they must point at text that lives as long as the
    // program, as the constants above do.
    return [report = std::move(report), failure_format, kept_format,
            path = std::move(path)](ImportOutcome outcome) {
        switch (outcome) {
            case ImportOutcome::Kept:
                show_report(without_success(report));
                logf(LogLevel::Warning, "Imported \"%s\"; it is not saved in this run", path);
                // The reason why nothing is saved fills %s; if there is none by now, the toast is
                // still shown with that part empty.
                show_toast(ToastKind::Error,
                           log_sprintf(i18n_get(kept_format),
                                       save_health_saves_nothing().value_or(std::string())));
                break;
            case ImportOutcome::Failed:
            // Both outcomes show the report whole, as the conversion wrote it, with no toast added
            // here.
            case ImportOutcome::Saved:
                show_report(report);
                break;
            case ImportOutcome::NotSaved:
                // The success toast would contradict the failure shown next, so it is taken out
                // first.
                show_report(without_success(report));
                show_save_failure(failure_format);
                break;
            // The chosen file may be fine, so the toast names the deleted workspace as the cause
            // instead of the store.
            case ImportOutcome::WorkspaceGone:
                show_report(without_success(report));
                logf(LogLevel::Error,
                     "Failed to import \"%s\": its workspace was deleted meanwhile", path);
                show_toast(ToastKind::Error,
                           log_sprintf(i18n_get(failure_format),
                                       i18n_get("The workspace it was imported into was deleted")));
                break;
        }
    };
}

// On the import thread.
ImportedFile convert_collection(const std::string& path) {
    CollectionFileImport imported = import_collection_file(path);
    ImportedFile file;
    file.collection = std::move(imported.collection);
    // The report is not shown here: it waits in the callback for the outcome, which is known only
    // after the record has been handed over.
    file.report = reporter(std::move(imported.report), COLLECTION_FAILED, COLLECTION_KEPT, path);
    return file;
}

// Works as convert_collection does, but fills the environment of the ImportedFile and gives the
// reporter the environment texts.
ImportedFile convert_environment(const std::string& path) {
    EnvironmentFileImport imported = import_environment_file(path);
    ImportedFile file;
    file.environment = std::move(imported.environment);
    file.report = reporter(std::move(imported.report), ENVIRONMENT_FAILED, ENVIRONMENT_KEPT, path);
    return file;
}

// One import at a time: a second one is refused before its chooser opens.
bool refused_while_importing() {
    // Shows the refusal itself, so a caller that gets true just returns.
    if (!import_running()) return false;
    show_toast(
        ToastKind::Error,
        std::string(i18n_get("Another import is still running. Try again when it has finished.")));
    return true;
}

void start(ImportKind kind, std::vector<std::string> paths, ImportConverter convert,
           std::string_view failure_format) {
    // An empty choice is no failure and ends without a toast.
    if (paths.empty()) return;
    // The paths and the converter are moved away by this call, so nothing below may use them. A
    // false result is logged as a missing workspace, while the user sees the general save failure.
    if (import_start(kind, std::move(paths), std::move(convert))) return;
    log(LogLevel::Error, kind == ImportKind::Collection
                             ? "Failed to add the imported collection: no active workspace"
                             : "Failed to add the imported environment: no active workspace");
    show_save_failure(failure_format);
}

}  // namespace

void import_collection_from_file() {
    if (refused_while_importing()) return;
    const std::vector<quarn::FileFilter> filters = json_filters();
    std::vector<std::string> paths;
    // When the chooser returns false, nothing is started and no toast is shown.
    if (!quarn::file_dialog_open_multi(i18n_get("Import Collection"), filters, &paths)) return;
    start(ImportKind::Collection, std::move(paths), convert_collection, COLLECTION_FAILED);
}

void import_environment_from_file() {
    if (refused_while_importing()) return;
    const std::vector<quarn::FileFilter> filters = json_filters();
    std::string path;
    if (!quarn::file_dialog_open(i18n_get("Import Environment"), filters, &path)) return;
    // The environment chooser gives a single path, wrapped in a list because start takes the same
    // list for both kinds.
    start(ImportKind::Environment, {path}, convert_environment, ENVIRONMENT_FAILED);
}

void export_collection_to_file(Collection& collection) {
    const std::vector<quarn::FileFilter> filters = json_filters();
    std::string path;
    if (!quarn::file_dialog_save(i18n_get("Export Collection"),
                                 collection_export_file_name(collection), filters, &path)) {
        return;
    }
    // The tree holds only the index of requests loaded at start-up: each request is read
    // as the store holds it, on the export's thread.
    export_collection_start(
        collection,
        [path](const Collection& shape, const ExportRequestRead& read) {
            // The callbacks own a copy of the path and do not capture `collection`, since they can
            // run after this function has returned. The writer uses the shape it is handed and
            // fetches the requests through `read`.
            return told(export_collection_file(shape, path, read));
        },
        [path] { return told(collection_export_unreadable(path)); });
}

void export_environment_to_file(Environment& environment) {
    const std::vector<quarn::FileFilter> filters = json_filters();
    std::string path;
    if (!quarn::file_dialog_save(i18n_get("Export Environment"),
                                 environment_export_file_name(environment), filters, &path)) {
        return;
    }
    // Unlike a collection's, this writer gets no reader: the environment it is handed is all it
    // writes. Here too each callback keeps its own copy of the path.
    export_environment_start(
        environment,
        [path](const Environment& copy) { return told(export_environment_file(copy, path)); },
        [path] { return told(environment_export_unreadable(path)); });
}

}  // namespace tf
