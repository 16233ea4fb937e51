/*
 * Turns the bytes of a collection or environment file into records plus a report of log lines and
 * toasts. The file functions read the data and hand it to the bytes functions, which parse it as
 * JSON, recognize its format, convert it and catch allocation failures at any of these steps.
 * Warnings gather in notes during the conversion and reach the report only on success; a failure
 * replaces the log with one line and leaves no record in the result. The report is only filled
 * here, and writing it to the log is a separate call.
 */
#include "app/interop/importer.h"

#include <algorithm>
#include <new>
#include <utility>

#include "app/interop/environment.h"
#include "app/interop/import_notes.h"
#include "app/interop/insomnia_import.h"
#include "app/interop/postman_format.h"
#include "app/interop/postman_import.h"
#include "app/model/i18n.h"
#include "base/file.h"
#include "base/log.h"

namespace tf {
namespace {

// Compared as a prefix, so whatever follows it in the file, such as a version, does not matter.
constexpr std::string_view INSOMNIA_SOURCE = "insomnia.desktop.app";

// Fills the report of a failed file: one log line and the error toast around `detail`.
void fail(InteropReport& report, LogLevel level, std::string line, std::string_view toast_format,
          const std::string& detail) {
    // Assigns rather than appends, so a report holds just this failure, whatever was in it before.
    report.log = {{level, std::move(line)}};
    report.toasts = {{true, log_sprintf(i18n_get(toast_format), detail)}};
}

// The toast about files to select again is marked as an error although the import succeeded, so
// error_toast() can return text for a successful import. Whether a record arrived is told by the
// result, not by the toasts.
void succeed(InteropReport& report, const ImportNotes& notes, std::string_view success) {
    report.log.clear();
    for (const std::string& w : notes.warnings) report.log.push_back({LogLevel::Warning, w});
    report.toasts = {{false, std::string(i18n_get(success))}};
    if (notes.inactive_files > 0) {
        report.toasts.push_back(
            {true, log_sprintf(i18n_get("Imported files to re-select before sending: %d"),
                               notes.inactive_files)});
    }
}

// Kept untranslated, because fail() looks the format up when it builds the toast.
constexpr std::string_view COLLECTION_FAILED = i18n_noop("Failed to import collection: %s");
constexpr std::string_view ENVIRONMENT_FAILED = i18n_noop("Failed to import environment: %s");

// The warning for escapes of half a surrogate pair that the reader let through as U+FFFD,
// naming the first one's place (line and column count bytes from 1).
void note_lone_surrogates(std::string_view data, const JsonReadNotes& read, ImportNotes& notes) {
    if (read.lone_surrogates == 0) return;
    const std::string_view before =
        data.substr(0, std::min(read.first_lone_surrogate, data.size()));
    const std::size_t line_start = before.rfind('\n');
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    const std::size_t column =
        1 + (line_start == std::string_view::npos ? before.size() : before.size() - line_start - 1);
    notes.warnings.push_back(
        log_sprintf("Read %d escapes of half a surrogate pair as U+FFFD; the first at line %d, "
                    "column %d",
                    read.lone_surrogates, line, column));
}

std::string out_of_memory_detail(const std::bad_alloc& e) {
    return log_sprintf(i18n_get("Out of memory: %v"), e.what());
}

void import_collection_document(const std::string& path, std::string_view data,
                                CollectionFileImport& result) {
    InteropReport& report = result.report;
    JsonValue doc;
    JsonError parse_error;
    JsonReadNotes read;
    // The log gets the name of the error's kind, the toast the parser's full message.
    if (!json_parse(data, doc, parse_error, {}, &read)) {
        fail(report, LogLevel::Error,
             log_join("Failed to import collection: failed to parse file:",
                      json_error_name(parse_error.kind)),
             COLLECTION_FAILED, log_sprintf(i18n_get("Not valid JSON: %v"), parse_error.message()));
        return;
    }
    ImportNotes notes;
    // Comes before the conversion, so this warning precedes those of the converters.
    note_lone_surrogates(data, read, notes);
    // Each failing case returns by itself, so succeed() below is reached only after a converter
    // has run and its collection was stored.
    switch (collection_schema_of(doc)) {
        case CollectionSchema::PostmanV21: {
            PostmanCollection records;
            std::string error;
            // Two steps: the document is first read into plain records, which can fail, and only
            // then converted. A failure thus leaves result.collection unset.
            if (!read_postman_collection(doc, records, error, notes.warnings)) {
                fail(report, LogLevel::Error,
                     log_sprintf("Failed to import Postman collection \"%s\": %v", path, error),
                     COLLECTION_FAILED,
                     log_sprintf(i18n_get("Invalid Postman collection: %v"), error));
                return;
            }
            result.collection = import_postman_collection(records, notes);
            break;
        }
        case CollectionSchema::InsomniaV4: {
            InsomniaImport imported = import_insomnia_v4_collection(doc, notes);
            if (!imported.error.empty()) {
                fail(report, LogLevel::Error,
                     log_sprintf("Failed to import Insomnia (v4) collection \"%s\": %v", path,
                                 imported.error),
                     COLLECTION_FAILED,
                     log_sprintf(i18n_get("Invalid Insomnia (v4) collection: %v"), imported.error));
                return;
            }
            // The converter reports a file without a workspace by giving neither an error nor a
            // collection, so this needs its own check after the one for errors.
            if (!imported.collection) {
                fail(report, LogLevel::Error,
                     log_sprintf("Failed to import Insomnia (v4) collection \"%s\": No workspace "
                                 "was found",
                                 path),
                     COLLECTION_FAILED,
                     std::string(i18n_get("No workspace found in the Insomnia file")));
                return;
            }
            result.collection = std::move(imported.collection);
            break;
        }
        case CollectionSchema::Unrecognized:
            // Lets the caller tell a file of another kind from a damaged one. It is logged at Info
            // level, not as an error.
            result.unrecognized = true;
            fail(report, LogLevel::Info,
                 log_sprintf("Failed to import collection \"%s\": Unknown schema", path),
                 COLLECTION_FAILED,
                 std::string(
                     i18n_get("Unrecognized collection format (expected Postman or Insomnia v4)")));
            return;
    }
    succeed(report, notes, i18n_noop("Collection imported successfully"));
}

void import_environment_document(const std::string& path, std::string_view data,
                                 EnvironmentFileImport& result) {
    InteropReport& report = result.report;
    JsonValue doc;
    JsonError parse_error;
    JsonReadNotes read;
    if (!json_parse(data, doc, parse_error, {}, &read)) {
        fail(report, LogLevel::Error,
             log_join("Failed to import environment: failed to parse file:",
                      json_error_name(parse_error.kind)),
             ENVIRONMENT_FAILED,
             log_sprintf(i18n_get("Not valid JSON: %v"), parse_error.message()));
        return;
    }
    // The format must be checked here, because import_postman_environment does not look at the
    // marks itself.
    if (!is_postman_environment(doc)) {
        result.unrecognized = true;
        fail(report, LogLevel::Info,
             log_sprintf("Failed to import environment \"%s\": Unknown schema", path),
             ENVIRONMENT_FAILED,
             std::string(
                 i18n_get("Unrecognized environment format (expected a Postman environment)")));
        return;
    }
    ImportNotes notes;
    note_lone_surrogates(data, read, notes);
    EnvironmentImport imported = import_postman_environment(doc, notes.warnings);
    if (!imported.error.empty()) {
        fail(report, LogLevel::Error,
             log_sprintf("Failed to import Postman environment \"%s\": %v", path, imported.error),
             ENVIRONMENT_FAILED,
             log_sprintf(i18n_get("Invalid Postman environment: %v"), imported.error));
        return;
    }
    result.environment = std::move(imported.environment);
    succeed(report, notes, i18n_noop("Environment imported successfully"));
}

}  // namespace

std::vector<std::string> InteropReport::warnings() const {
    // Empty for a report that fail() has filled, since its single line is at Error or Info level.
    std::vector<std::string> out;
    for (const InteropLogLine& line : log) {
        if (line.level == LogLevel::Warning) out.push_back(line.text);
    }
    return out;
}

std::string InteropReport::error_toast() const {
    // Gives the first error toast in order, or an empty text when there is none.
    for (const InteropToast& t : toasts) {
        if (t.error) return t.text;
    }
    return {};
}

void interop_write_log(const InteropReport& report) {
    for (const InteropLogLine& line : report.log) log(line.level, line.text);
}

CollectionSchema collection_schema_of(const JsonValue& doc) {
    if (!doc.is_object()) return CollectionSchema::Unrecognized;
    if (const JsonValue* info = doc.find("info"); info && info->is_object()) {
        const JsonValue* schema = info->find("schema");
        // The address must match exactly. An "info" with another schema does not end the check:
        // the document may still be recognized by the Insomnia members below.
        if (schema && schema->is_string() && schema->string == POSTMAN_V21_SCHEMA)
            return CollectionSchema::PostmanV21;
    }
    const JsonValue* format = doc.find("__export_format");
    const JsonValue* source = doc.find("__export_source");
    // The version must be an integer in the file; a text "4" is not accepted.
    if (format && format->is_int() && format->integer == 4 && source && source->is_string() &&
        source->string.starts_with(INSOMNIA_SOURCE)) {
        return CollectionSchema::InsomniaV4;
    }
    return CollectionSchema::Unrecognized;
}

bool detect_collection_schema(std::string_view data, CollectionSchema& schema, JsonError& error) {
    // Set first, so the caller has a defined value even when parsing fails. False means invalid
    // JSON only; valid JSON of an unknown format returns true with Unrecognized.
    schema = CollectionSchema::Unrecognized;
    JsonValue doc;
    if (!json_parse(data, doc, error)) return false;
    schema = collection_schema_of(doc);
    return true;
}

bool detect_environment_schema(std::string_view data, bool& is_environment, JsonError& error) {
    // As with collections, a false return speaks of the JSON and `is_environment` of the format.
    // An allocation failure is not caught here and passes to the caller.
    is_environment = false;
    JsonValue doc;
    if (!json_parse(data, doc, error)) return false;
    is_environment = is_postman_environment(doc);
    return true;
}

CollectionFileImport import_collection_bytes(const std::string& path, std::string_view data) {
    CollectionFileImport result;
    try {
        import_collection_document(path, data, result);
    } catch (const std::bad_alloc& e) {
        // Memory may run out after the collection was stored, while the success report is being
        // built. Without the reset, a failed import would still hand out a collection.
        result.collection.reset();
        fail(result.report, LogLevel::Error,
             log_sprintf("Failed to import collection \"%s\": out of memory", path),
             COLLECTION_FAILED, out_of_memory_detail(e));
    }
    return result;
}

CollectionFileImport import_collection_file(const std::string& path) {
    std::string data, error;
    bool read = false;
    try {
        // Reading has its own handler because it happens before import_collection_bytes can catch
        // anything. The exception's text then takes the same path as an ordinary read error.
        read = file_read_all(path, data, &error);
    } catch (const std::bad_alloc& e) {
        error = e.what();
    }
    if (!read) {
        CollectionFileImport result;
        fail(result.report, LogLevel::Error,
             log_join("Failed to import collection: failed to read file:", path), COLLECTION_FAILED,
             log_sprintf(i18n_get("Couldn't read the file: %v"), error));
        return result;
    }
    // `data` is passed as a view and must stay alive until this call returns.
    return import_collection_bytes(path, data);
}

EnvironmentFileImport import_environment_bytes(const std::string& path, std::string_view data) {
    EnvironmentFileImport result;
    try {
        import_environment_document(path, data, result);
    } catch (const std::bad_alloc& e) {
        // Same reason as for collections: the environment is stored before the success report is
        // built.
        result.environment.reset();
        fail(result.report, LogLevel::Error,
             log_sprintf("Failed to import environment \"%s\": out of memory", path),
             ENVIRONMENT_FAILED, out_of_memory_detail(e));
    }
    return result;
}

EnvironmentFileImport import_environment_file(const std::string& path) {
    std::string data, error;
    bool read = false;
    try {
        // A file too large for memory ends as a read failure here, with the exception's text in
        // the toast.
        read = file_read_all(path, data, &error);
    } catch (const std::bad_alloc& e) {
        error = e.what();
    }
    if (!read) {
        EnvironmentFileImport result;
        fail(result.report, LogLevel::Error,
             log_join("Failed to import environment: failed to read file:", path),
             ENVIRONMENT_FAILED, log_sprintf(i18n_get("Couldn't read the file: %v"), error));
        return result;
    }
    return import_environment_bytes(path, data);
}

}  // namespace tf
