// tallowfern-interop convert IN OUT
//
// Imports IN as the program's Import Collection does (a Postman v2.1.0 collection or an
// Insomnia 4 export), or, when IN is no collection but a Postman environment, as Import
// Environment does; then writes to OUT exactly the bytes Export writes for the result, the
// same atomic way. English texts, no store.
//
// Exit 0: stdout empty, one stderr line per import warning. Exit 1: IN refused or OUT not
// written; one stderr line, the error toast; OUT untouched. Exit 2: wrong arguments.
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/interop/exporter.h"
#include "app/interop/importer.h"
#include "app/model/lifecycle.h"
#include "app/model/url.h"

namespace {

void print_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
}

// Prints the warnings once OUT is written; a failure prints only its toast.
int finish(const tf::InteropReport& import_report, const tf::FileExport& exported) {
    if (!exported.ok) {
        print_line(exported.report.error_toast());
        return 1;
    }
    for (const std::string& w : import_report.warnings()) print_line(w);
    return 0;
}

// Each request as Export reads it from the store after an import: its URL text and query
// rows made to agree as its tab shows them (a file may write its query only in the one or
// the other).
std::unique_ptr<tf::Request> as_exported(const tf::Request& imported) {
    auto r = std::make_unique<tf::Request>();
    r->id = imported.id;
    tf::copy_request_data(*r, imported);
    tf::align_url_and_query_rows(*r);
    return r;
}

int convert(const std::string& in, const std::string& out) {
    tf::CollectionFileImport collection = tf::import_collection_file(in);
    if (collection.collection) {
        return finish(collection.report,
                      tf::export_collection_file(*collection.collection, out, as_exported));
    }
    if (collection.unrecognized) {
        tf::EnvironmentFileImport env = tf::import_environment_file(in);
        if (env.environment)
            return finish(env.report, tf::export_environment_file(*env.environment, out));
        if (!env.unrecognized) {
            print_line(env.report.error_toast());
            return 1;
        }
    }
    print_line(collection.report.error_toast());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::string_view(argv[1]) != "convert") {
        print_line("usage: tallowfern-interop convert IN OUT");
        return 2;
    }
    try {
        return convert(argv[2], argv[3]);
    } catch (const std::bad_alloc&) {
        print_line("Failed to import collection: Out of memory: std::bad_alloc");
        return 1;
    }
}
