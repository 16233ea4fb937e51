// Recognising files and the texts of Import Collection and Import Environment, per file.
#include "app/interop/importer.h"

#include <gtest/gtest.h>

#include <string>

#include "app/model/variable_index.h"
#include "tests/app/interop/interop_test_util.h"

namespace tf {
namespace {

using test::fixture_bytes;
using test::fixture_path;
using test::import_fixture;

// Checks the import of collections and environments from recognition up to the log lines and
// toasts. The detection tests look at the schema decision alone, where unreadable JSON returns
// false and readable JSON of an unknown kind returns true with a negative answer. The import tests
// then run fixture files through the whole path and compare the result with its report, in which
// log and toast word the same failure differently. Recognition comes before the contents are read,
// so a type error deep in a file is reported under the name of its format.
constexpr std::string_view SCHEMA_21 =
    "https://schema.getpostman.com/json/collection/v2.1.0/collection.json";

// Builds a document that differs from a valid one in its schema text alone, so a refused row can
// be put down to that text.
std::string postman_doc(std::string_view schema) {
    return std::string(R"({"info":{"name":"n","schema":")") + std::string(schema) +
           R"("},"item":[]})";
}

TEST(DetectCollectionSchema, Table) {
    using S = CollectionSchema;
    // The Postman schema must match exactly: http, another version or a trailing slash is refused.
    // The Insomnia source may carry a version after a colon, but a shortened name or a capital
    // letter fails. The format must be the integer 4, which may be spelled 0x4, while 4.0 and the
    // text "4" are refused.
    const struct {
        std::string text;
        CollectionSchema want;
    } cases[] = {
        {postman_doc(SCHEMA_21), S::PostmanV21},
        {postman_doc("https://schema.getpostman.com/json/collection/v2.0.0/collection.json"),
         S::Unrecognized},
        {postman_doc("http://schema.getpostman.com/json/collection/v2.1.0/collection.json"),
         S::Unrecognized},
        {postman_doc("https://schema.getpostman.com/json/collection/v2.1.0/collection.json/"),
         S::Unrecognized},
        {postman_doc(""), S::Unrecognized},
        {R"({"info":{"schema":1}})", S::Unrecognized},
        {R"({"info":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"})",
         S::Unrecognized},
        {R"({"__export_format":4,"__export_source":"insomnia.desktop.app"})", S::InsomniaV4},
        {R"({"__export_format":4,"__export_source":"insomnia.desktop.app:v2023.5.8"})",
         S::InsomniaV4},
        {R"({"__export_format":4,"__export_source":"insomnia.desktop.ap"})", S::Unrecognized},
        {R"({"__export_format":4,"__export_source":"Insomnia.desktop.app"})", S::Unrecognized},
        {R"({"__export_format":3,"__export_source":"insomnia.desktop.app"})", S::Unrecognized},
        {R"({"__export_format":"4","__export_source":"insomnia.desktop.app"})", S::Unrecognized},
        {R"({"__export_format":4.0,"__export_source":"insomnia.desktop.app"})", S::Unrecognized},
        {R"({"__export_format":0x4,"__export_source":"insomnia.desktop.app"})", S::InsomniaV4},
        // Both: the Postman test comes first.
        {R"({"info":{"schema":")" + std::string(SCHEMA_21) +
             R"("},"__export_format":4,"__export_source":"insomnia.desktop.app"})",
         S::PostmanV21},
        {"[]", S::Unrecognized},
        {R"("text")", S::Unrecognized},
        {"{}", S::Unrecognized},
    };
    for (const auto& c : cases) {
        // Starts at a recognised value, so a call that forgot to set the result would fail the
        // rows that want Unrecognized or InsomniaV4.
        CollectionSchema got = CollectionSchema::PostmanV21;
        JsonError err;
        // An unrecognised document still returns true. False is kept for text that can't be
        // parsed, as the next test shows.
        ASSERT_TRUE(detect_collection_schema(c.text, got, err)) << c.text;
        EXPECT_EQ(got, c.want) << c.text;
    }
}

TEST(DetectCollectionSchema, ParseErrorsComeBackUnchanged) {
    // These texts fail in the parser, before there is any schema to look at. The 600 nested
    // brackets go past its limit of 512 levels, and the last row is YAML.
    const struct {
        std::string text;
        JsonReadError kind;
    } cases[] = {
        {"", JsonReadError::UnexpectedEnd},
        {"{\"a\":1,\"a\":2}", JsonReadError::DuplicateKey},
        {std::string(600, '[') + std::string(600, ']'), JsonReadError::TooDeep},
        {"_type: export\n", JsonReadError::InvalidLiteral},
    };
    for (const auto& c : cases) {
        CollectionSchema got = CollectionSchema::PostmanV21;
        JsonError err;
        // Shows the first 20 characters, as the nested row is 1200 characters long.
        EXPECT_FALSE(detect_collection_schema(c.text, got, err)) << c.text.substr(0, 20);
        EXPECT_EQ(err.kind, c.kind) << c.text.substr(0, 20);
        // A failed parse also resets the result, so the value set before the call doesn't survive
        // it.
        EXPECT_EQ(got, CollectionSchema::Unrecognized);
    }
}

TEST(DetectEnvironmentSchema, Table) {
    // The exporter key has to be present but its value is ignored: null and an empty array both
    // pass. The scope must be exactly "environment", so another case, another word or null is
    // refused.
    const struct {
        std::string_view text;
        bool want;
    } cases[] = {
        {R"({"_postman_exported_using":"x","_postman_variable_scope":"environment"})", true},
        {R"({"_postman_exported_using":null,"_postman_variable_scope":"environment"})", true},
        {R"({"_postman_exported_using":[],"_postman_variable_scope":"environment"})", true},
        {R"({"_postman_variable_scope":"environment"})", false},
        {R"({"_postman_exported_using":"x","_postman_variable_scope":"globals"})", false},
        {R"({"_postman_exported_using":"x","_postman_variable_scope":"Environment"})", false},
        {R"({"_postman_exported_using":"x","_postman_variable_scope":null})", false},
        {"[]", false},
    };
    for (const auto& c : cases) {
        // Starting from the opposite of the wanted answer makes a call that sets nothing fail in
        // every row.
        bool got = !c.want;
        JsonError err;
        ASSERT_TRUE(detect_environment_schema(c.text, got, err)) << c.text;
        EXPECT_EQ(got, c.want) << c.text;
    }
    bool got = true;
    JsonError err;
    // On a parse error the function returns false and also turns the preset true into false.
    EXPECT_FALSE(detect_environment_schema("{,}", got, err));
    EXPECT_FALSE(got);
}

// What the command logs and shows for one file that fails.
struct Failure {
    // The path given to the importer is built from this name, and it need not exist: the rows for
    // unreadable files rely on that.
    std::string_view fixture;
    // An unknown schema is logged as Info. Files that can't be read or parsed, or whose contents
    // are invalid, are logged as Error.
    LogLevel level;
    // Owns its text, since many rows join in the fixture's path when the test runs.
    std::string log;
    std::string toast;
};

TEST(ImportCollectionFile, EachFailureHasOneLogLineAndOneErrorToast) {
    const std::string missing = fixture_path("no_such_file.json");
    // The two texts carry different details. For an unreadable file the log gives the path and the
    // toast the system's reason; for bad JSON the toast adds the byte offset. An unknown schema is
    // logged with the path, while the toast lists the formats that are accepted.
    const Failure cases[] = {
        {"no_such_file.json", LogLevel::Error,
         "Failed to import collection: failed to read file: " + missing,
         "Failed to import collection: Couldn't read the file: No such file or directory"},
        {"garbage.bin", LogLevel::Error,
         "Failed to import collection: failed to parse file: invalid literal",
         "Failed to import collection: Not valid JSON: invalid literal at byte 0"},
        {"postman_duplicate_key.json", LogLevel::Error,
         "Failed to import collection: failed to parse file: duplicate key",
         "Failed to import collection: Not valid JSON: duplicate key at byte 27"},
        {"postman_v20.json", LogLevel::Info,
         "Failed to import collection \"" + fixture_path("postman_v20.json") + "\": Unknown schema",
         "Failed to import collection: Unrecognized collection format (expected Postman or "
         "Insomnia v4)"},
        {"insomnia_v3.json", LogLevel::Info,
         "Failed to import collection \"" + fixture_path("insomnia_v3.json") + "\": Unknown schema",
         "Failed to import collection: Unrecognized collection format (expected Postman or "
         "Insomnia v4)"},
        {"postman_bad_types.json", LogLevel::Error,
         "Failed to import Postman collection \"" + fixture_path("postman_bad_types.json") +
             "\": item[1].request.url.port: expected text, found number",
         "Failed to import collection: Invalid Postman collection: item[1].request.url.port: "
         "expected text, found number"},
        {"insomnia_no_workspace.json", LogLevel::Error,
         "Failed to import Insomnia (v4) collection \"" +
             fixture_path("insomnia_no_workspace.json") + "\": No workspace was found",
         "Failed to import collection: No workspace found in the Insomnia file"},
    };
    for (const Failure& c : cases) {
        CollectionFileImport r = import_fixture(c.fixture);
        EXPECT_EQ(r.collection, nullptr) << c.fixture;
        // Stops the test on a wrong count, because the lines after it index the first entry.
        ASSERT_EQ(r.report.log.size(), 1u) << c.fixture;
        EXPECT_EQ(r.report.log[0].level, c.level) << c.fixture;
        EXPECT_EQ(r.report.log[0].text, c.log) << c.fixture;
        ASSERT_EQ(r.report.toasts.size(), 1u) << c.fixture;
        EXPECT_TRUE(r.report.toasts[0].error) << c.fixture;
        EXPECT_EQ(r.report.toasts[0].text, c.toast) << c.fixture;
    }
}

TEST(ImportCollectionFile, InvalidInsomniaFileNamesWhere) {
    // The header and the source make this a recognised Insomnia file, so the error comes from its
    // contents. The workspace is resource 0 and the request resource 1, and the number stands
    // where its first header's name belongs, which gives resources[1].headers[0].name.
    const std::string text =
        R"({"__export_format":4,"__export_source":"insomnia.desktop.app",)"
        R"("resources":[{"_id":"w","_type":"workspace"},{"_type":"request","headers":[{"name":1}]}]})";
    // With bytes instead of a file, the name passed here is what the log quotes in place of a
    // path.
    CollectionFileImport r = import_collection_bytes("in.json", text);
    EXPECT_EQ(r.collection, nullptr);
    ASSERT_EQ(r.report.log.size(), 1u);
    EXPECT_EQ(
        r.report.log[0].text,
        "Failed to import Insomnia (v4) collection \"in.json\": resources[1].headers[0].name: "
        "expected text, found number");
    EXPECT_EQ(r.report.error_toast(),
              "Failed to import collection: Invalid Insomnia (v4) collection: "
              "resources[1].headers[0].name: expected text, found number");
}

TEST(ImportCollectionFile, SuccessLogsTheWarningsAndAsksToReselectFiles) {
    CollectionFileImport r = import_fixture("postman_full.json");
    ASSERT_NE(r.collection, nullptr);
    EXPECT_FALSE(r.unrecognized);
    // The comparison includes the order. Most of these name the request concerned and say what was
    // used instead: the method "post" in small letters is not accepted and becomes GET, and an
    // unsupported auth type falls back to the parent's.
    const std::vector<std::string> want = {
        "Ignoring URL variable \"obj\" whose value is not a text for request \"Query only by "
        "parts\"",
        "File \"/home/ann/avatar.png\" of request \"Upload avatar\" must be selected again before "
        "it is sent",
        "Can't import postman-cloud file for request \"Upload avatar\" for form field with key "
        "\"cloud\"",
        "Unsupported array value for body file type for request \"Upload avatar\" for form field "
        "with key \"many\". Setting value to none",
        "File \"/home/ann/data.bin\" of request \"Upload raw file\" must be selected again before "
        "it is sent",
        "Unsupported method \"post\" for request \"Login form\". Setting method to GET",
        "Unsupported auth type \"oauth2\" for request \"Login form\". Setting auth to "
        "InheritFromParent",
        "Unsupported body type \"graphql\" for request \"Query only by parts\". Setting body to "
        "none",
    };
    EXPECT_EQ(r.report.warnings(), want);
    EXPECT_EQ(r.report.log.size(), want.size());  // nothing but the warnings
    // The second toast is flagged as an error although the collection was imported, so an error
    // toast alone doesn't mean failure. Its 2 counts the avatar.png and data.bin files; the cloud
    // file and the array value in the warnings above are not included.
    const std::vector<InteropToast> toasts = {
        {false, "Collection imported successfully"},
        {true, "Imported files to re-select before sending: 2"},
    };
    EXPECT_EQ(r.report.toasts, toasts);
}

TEST(ImportCollectionFile, WithoutFilesOnlyTheSuccessToast) {
    CollectionFileImport r = import_fixture("postman_json5.json");
    ASSERT_NE(r.collection, nullptr);
    // With no file to select again there is neither a warning nor a second toast.
    EXPECT_TRUE(r.report.log.empty());
    const std::vector<InteropToast> toasts = {{false, "Collection imported successfully"}};
    EXPECT_EQ(r.report.toasts, toasts);
}

TEST(ImportCollectionFile, ThreeFilesWithABadSecond) {
    // The command runs the per-file function for each path; one bad file does not stop the
    // others, and each file gets its own toast.
    const char* files[] = {"postman_json5.json", "garbage.bin", "insomnia_full.json"};
    // Toasts are gathered across all three imports in order. One for the first file, one for the
    // bad file and two for the last, which refers to a file on disk, make four in total, while two
    // collections are kept.
    std::vector<std::string> toasts;
    std::vector<std::string> names;
    for (const char* f : files) {
        CollectionFileImport r = import_fixture(f);
        for (const InteropToast& t : r.report.toasts) toasts.push_back(t.text);
        if (r.collection) names.push_back(r.collection->name);
    }
    const std::vector<std::string> want_toasts = {
        "Collection imported successfully",
        "Failed to import collection: Not valid JSON: invalid literal at byte 0",
        "Collection imported successfully", "Imported files to re-select before sending: 1"};
    EXPECT_EQ(toasts, want_toasts);
    EXPECT_EQ(names, (std::vector<std::string>{"Relaxed", "Team API"}));
}

TEST(ImportCollectionFile, SameFileTwiceGivesTwoCollectionsWithTheirOwnIds) {
    CollectionFileImport a = import_fixture("postman_full.json");
    CollectionFileImport b = import_fixture("postman_full.json");
    ASSERT_TRUE(a.collection && b.collection);
    // Ids are made anew on each import, for the collection and for its requests, so two copies of
    // one file don't share an identity.
    EXPECT_NE(a.collection->id, b.collection->id);
    EXPECT_NE(a.collection->requests[0].id, b.collection->requests[0].id);
}

TEST(ImportEnvironmentFile, Texts) {
    // A Postman collection is valid JSON but is refused here like any other unknown schema,
    // because this import doesn't fall back to the collection importer. The globals file differs
    // from an environment in its scope and is refused the same way.
    const Failure cases[] = {
        {"postman_globals.json", LogLevel::Info,
         "Failed to import environment \"" + fixture_path("postman_globals.json") +
             "\": Unknown schema",
         "Failed to import environment: Unrecognized environment format (expected a Postman "
         "environment)"},
        {"postman_full.json", LogLevel::Info,
         "Failed to import environment \"" + fixture_path("postman_full.json") +
             "\": Unknown schema",
         "Failed to import environment: Unrecognized environment format (expected a Postman "
         "environment)"},
        {"postman_environment_number.json", LogLevel::Error,
         "Failed to import Postman environment \"" +
             fixture_path("postman_environment_number.json") +
             "\": values[0].value: expected text, found number",
         "Failed to import environment: Invalid Postman environment: values[0].value: expected "
         "text, found number"},
        {"garbage.bin", LogLevel::Error,
         "Failed to import environment: failed to parse file: invalid literal",
         "Failed to import environment: Not valid JSON: invalid literal at byte 0"},
        {"missing.json", LogLevel::Error,
         "Failed to import environment: failed to read file: " + fixture_path("missing.json"),
         "Failed to import environment: Couldn't read the file: No such file or directory"},
    };
    for (const Failure& c : cases) {
        // Goes through the file function, so the row for the absent file tests reading as well as
        // parsing.
        EnvironmentFileImport r = import_environment_file(fixture_path(c.fixture));
        EXPECT_FALSE(r.environment) << c.fixture;
        ASSERT_EQ(r.report.log.size(), 1u) << c.fixture;
        EXPECT_EQ(r.report.log[0].level, c.level) << c.fixture;
        EXPECT_EQ(r.report.log[0].text, c.log) << c.fixture;
        ASSERT_EQ(r.report.toasts.size(), 1u);
        // Compares the error flag and the text together.
        EXPECT_EQ(r.report.toasts[0], (InteropToast{true, c.toast})) << c.fixture;
    }
    EnvironmentFileImport ok = import_environment_file(fixture_path("postman_environment.json"));
    ASSERT_TRUE(ok.environment);
    // A short list keeps no index of names (a long one makes it on the import's thread).
    EXPECT_EQ(ok.environment->variables.index(), nullptr);
    // A clean import logs nothing and shows a single toast without the error flag.
    EXPECT_TRUE(ok.report.log.empty());
    EXPECT_EQ(ok.report.toasts,
              (std::vector<InteropToast>{{false, "Environment imported successfully"}}));
}

TEST(ImportCollectionFile, AFolderIsNotAFile) {
    // The test data directory itself is passed as the path, so reading fails before any parsing,
    // and the toast gives the system's reason.
    CollectionFileImport r = import_collection_file(TF_TEST_DATA);
    EXPECT_EQ(r.report.error_toast(),
              "Failed to import collection: Couldn't read the file: Is a directory");
}

}  // namespace
}  // namespace tf
