/*
 * Runs the import and export commands for collections and environments, from the file chooser to
 * the toasts that tell the result. An import reads the chosen file into a record and a report,
 * hands the record over to be added and stored, and only then shows the report, because a failed
 * save must not be announced as a success. An export asks for a path and shows the report of the
 * write. Cancelling a chooser ends the command without any message.
 */
#include "app/shell/import_export.h"

#include <string>
#include <utility>
#include <vector>

#include "app/actions/imports.h"
#include "app/actions/sidebar_open.h"
#include "app/interop/exporter.h"
#include "app/interop/importer.h"
#include "app/interop/report.h"
#include "app/model/i18n.h"
#include "app/shell/shell_state.h"
#include "app/shell/toast.h"
#include "base/log.h"
#include "engine/platform/dialogs.h"

namespace tf {

namespace {

// Built anew on each call, so that the names follow the language in use at that moment.
std::vector<quarn::FileFilter> json_filters() {
    return {{std::string(i18n_get("JSON files")), "*.json"},
            {std::string(i18n_get("All files")), "*"}};
}

void show_report(const InteropReport& report) {
    interop_write_log(report);
    for (const InteropToast& t : report.toasts) {
        show_toast(t.error ? ToastKind::Error : ToastKind::Success, t.text);
    }
}

// What a failed save shows instead of the success toast: the records are in the sidebar
// but not in the store, and the user must know.
void show_save_failure(std::string_view failure_format) {
    // `failure_format` needs exactly one %s, which takes the translated reason.
    show_toast(ToastKind::Error,
               log_sprintf(failure_format, i18n_get("Couldn't save it to the local store")));
}

// The report without its success toast (the save decides about that).
InteropReport without_success(InteropReport report) {
    // Error toasts stay, so problems met while reading the file are still told along with the
    // failed save.
    std::erase_if(report.toasts, [](const InteropToast& t) { return !t.error; });
    return report;
}

}  // namespace

void import_collection_from_file() {
    const std::vector<quarn::FileFilter> filters = json_filters();
    std::vector<std::string> paths;
    if (!quarn::file_dialog_open_multi(i18n_get("Import Collection"), filters, &paths)) return;
    for (const std::string& path : paths) {
        CollectionFileImport imported = import_collection_file(path);
        // A file that gave no collection skips the append and goes straight to its own report.
        // When the append fails, only this file is affected: with three files chosen and the
        // second not saved, the first and third are still imported and reported.
        if (imported.collection && !append_imported_collection(std::move(imported.collection))) {
            show_report(without_success(std::move(imported.report)));
            show_save_failure(i18n_get("Failed to import collection: %s"));
            continue;
        }
        show_report(imported.report);
    }
}

void import_environment_from_file() {
    const std::vector<quarn::FileFilter> filters = json_filters();
    std::string path;
    if (!quarn::file_dialog_open(i18n_get("Import Environment"), filters, &path)) return;
    EnvironmentFileImport imported = import_environment_file(path);
    // The record is moved out here, so after this test only the report may be used.
    if (imported.environment && !append_imported_environment(std::move(*imported.environment))) {
        show_report(without_success(std::move(imported.report)));
        show_save_failure(i18n_get("Failed to import environment: %s"));
        return;
    }
    show_report(imported.report);
}

void export_collection_to_file(Collection& collection) {
    const std::vector<quarn::FileFilter> filters = json_filters();
    std::string path;
    if (!quarn::file_dialog_save(i18n_get("Export Collection"),
                                 collection_export_file_name(collection), filters, &path)) {
        return;
    }
    // The tree holds only the index of requests loaded at start-up: each request is read
    // as the store holds it.
    show_report(export_collection_file(collection, path, read_stored_request).report);
}

void export_environment_to_file(Environment& environment) {
    const std::vector<quarn::FileFilter> filters = json_filters();
    std::string path;
    if (!quarn::file_dialog_save(i18n_get("Export Environment"),
                                 environment_export_file_name(environment), filters, &path)) {
        return;
    }
    show_report(export_environment_file(environment, path).report);
}

}  // namespace tf
