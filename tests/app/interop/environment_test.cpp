// Postman environment files: reading, the bytes written, and the way back.
#include "app/interop/environment.h"

#include <gtest/gtest.h>

#include <set>

#include "base/version.h"
#include "tests/app/interop/interop_test_util.h"

namespace tf {
namespace {

using test::fixture_path;

// Builds an environment with a fresh ULID and puts the rows in through assign in the order given,
// which the export tests rely on when they compare whole strings.
Environment environment(std::string name, std::vector<EnvironmentVariableField> vars) {
    Environment e;
    e.id = ulid_generate();
    e.name = std::move(name);
    e.variables.assign(std::move(vars));
    return e;
}

// Rows built here all carry id 1, so two rows in one environment share it. Tests that use them
// must leave the ids out of what they compare.
EnvironmentVariableField var(std::string key, std::string value, bool disabled = false) {
    EnvironmentVariableField v;
    v.id = 1;
    v.variable = std::move(key);
    v.value = std::move(value);
    v.disabled = disabled;
    return v;
}

TEST(PostmanEnvironment, ImportsNamesValuesAndFlags) {
    EnvironmentFileImport r = import_environment_file(fixture_path("postman_environment.json"));
    // The assertion has to come before the dereference below: a failed import leaves the optional
    // empty, and the toast then says why.
    ASSERT_TRUE(r.environment) << r.report.error_toast();
    const Environment& e = *r.environment;
    EXPECT_EQ(e.name, "Staging");
    EXPECT_FALSE(e.id.is_zero());
    // Rows in the order they must be read. A row with an empty key is kept, as is one with an
    // empty value, and only token comes in disabled.
    const struct {
        std::string_view key, value;
        bool disabled;
    } want[] = {
        {"host", "staging.example", false}, {"token", "abc", true},
        {"no_enabled", "kept on", false},   {"null_enabled", "also on", false},
        {"", "empty name", false},          {"bare", "", false},
    };
    ASSERT_EQ(e.variables.size(), std::size(want));
    std::set<std::int64_t> ids;
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(e.variables[i].variable, want[i].key) << i;
        EXPECT_EQ(e.variables[i].value, want[i].value) << i;
        EXPECT_EQ(e.variables[i].disabled, want[i].disabled) << i;
        // A fresh id each: never the zero of a row that was given none.
        EXPECT_NE(e.variables[i].id, 0) << i;
        ids.insert(e.variables[i].id);
    }
    // The set drops repeats, so six rows with a shared id would leave fewer than six entries here.
    EXPECT_EQ(ids.size(), std::size(want)) << "two variables share an id";
}

TEST(PostmanEnvironment, NullExportedUsingIsAccepted) {
    EnvironmentFileImport r =
        import_environment_file(fixture_path("postman_environment_null_using.json"));
    ASSERT_TRUE(r.environment);
    EXPECT_EQ(r.environment->name, "Null mark");
}

TEST(PostmanEnvironment, ExportGoldenBytes) {
    // Unlike form rows in a collection's body, a row with neither key nor value is still written.
    const Environment e = environment(
        "Prod \"EU\"", {var("host", "h\u00e9.example"), var("secret", "s", true), var("", "")});
    EXPECT_EQ(
        export_environment(e),
        R"({"name":"Prod \"EU\"","values":[)"
        "{\"key\":\"host\",\"value\":\"h\u00e9.example\",\"type\":\"default\",\"enabled\":true},"
        R"({"key":"secret","value":"s","type":"default","enabled":false},)"
        R"({"key":"","value":"","type":"default","enabled":true}],)"
        R"("_postman_variable_scope":"environment","_postman_exported_using":"tallowfern-)" TF_VERSION_TEXT
        R"("})");
    EXPECT_EQ(export_environment(environment("", {})),
              R"({"name":"","values":[],"_postman_variable_scope":"environment",)"
              R"("_postman_exported_using":"tallowfern-)" TF_VERSION_TEXT R"("})");
}

TEST(PostmanEnvironment, RoundTripKeepsAllButIds) {
    // Covers a disabled row, an empty key, a key outside ASCII and a value with a line break,
    // which JSON has to escape.
    const Environment e = environment("Round", {var("a", "1"), var("b", "2", true),
                                                var("", "no name"), var("\u00fc\u4e2d", "x\ny")});
    const std::string bytes = export_environment(e);
    EnvironmentFileImport r = import_environment_bytes("env.json", bytes);
    ASSERT_TRUE(r.environment) << r.report.error_toast();
    EXPECT_NE(r.environment->id, e.id);
    EXPECT_EQ(r.environment->name, e.name);
    ASSERT_EQ(r.environment->variables.size(), e.variables.size());
    for (std::size_t i = 0; i < e.variables.size(); ++i) {
        // A copy, so that its id can be overwritten and one == can compare the rest of the row.
        EnvironmentVariableField got = r.environment->variables[i];
        got.id = e.variables[i].id;  // ids never travel
        EXPECT_EQ(got, e.variables[i]) << i;
    }
    // The second export must match the first byte for byte, although the imported environment has
    // new ids.
    EXPECT_EQ(export_environment(*r.environment), bytes);
}

}  // namespace
}  // namespace tf
