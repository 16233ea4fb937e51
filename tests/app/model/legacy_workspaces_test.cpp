// The text-to-text steps of the legacy migration: version detection and the 0 to 1 and
// 2 to 3 steps, as case tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/legacy_workspaces.h"
#include "base/json.h"
#include "tests/support/logs.h"

namespace tf {
namespace {

// An array at the root means version 0, the form without a version field. An object needs exactly
// one schema_version holding an integer: 0x3 counts as 3, while 3.0, "3" and true are refused.
// Detection does not judge the range, so 4 and -1 are reported as they stand.
TEST(LegacyDetect, Versions) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t version;
    } cases[] = {
        {"[]", true, 0},
        {"[{\"id\":1}] // a comment", true, 0},
        {R"({"schema_version":1,"collections":[]})", true, 1},
        {R"({schema_version:2, workspaces:[],})", true, 2},
        {R"({"schema_version":3})", true, 3},
        {R"({"schema_version":4})", true, 4},  // detected; refused by the migrations
        {R"({"schema_version":-1})", true, -1},
        {R"({"schema_version":0x3})", true, 3},
        {"", false, 0},
        {"   ", false, 0},
        {R"({"schema_version":"3"})", false, 0},
        {R"({"schema_version":3.0})", false, 0},
        {R"({"schema_version":true})", false, 0},
        {R"({"workspaces":[]})", false, 0},
        {"\"text\"", false, 0},
        {"3", false, 0},
        {"null", false, 0},
        {"{", false, 0},
        {R"({"schema_version":1,"schema_version":2})", false, 0},  // duplicate key
    };
    for (const auto& c : cases) {
        // A start value that no row expects, so a successful call that forgot to write the version
        // would show.
        std::int64_t v = 99;
        EXPECT_EQ(detect_workspaces_schema_version(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.version) << c.text;
        }
    }
}

// The old array is pasted into the new object as text, not parsed and written again, so comments,
// single quotes and NaN survive. Only an array is taken; an object or a string fails, even the
// string "[]".
TEST(LegacyMigrate, ZeroToOneWrapsTheTextByteForByte) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"[]", true},         {"[ {\"id\": 1, /* c */ \"name\": 'x'} ]", true},
        {"[1.5, NaN]", true}, {"[] // ends in a line comment", true},
        {"{}", false},        {"[", false},
        {"\"[]\"", false},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_EQ(migrate_collections_schema_0_to_1(c.text, out), c.ok) << c.text;
        if (!c.ok) continue;
        const std::string prefix = R"({"schema_version":1,"collections":)";
        // Pins the length that the two substr calls below rely on.
        ASSERT_EQ(prefix.size(), 34u);
        EXPECT_EQ(out.substr(0, 34), prefix);
        EXPECT_EQ(out.substr(34, std::string(c.text).size()), c.text);
        // The result is a version 1 text that the next step's reader takes.
        JsonValue doc;
        JsonError err;
        // Parsing the whole result also checks its end. After "[] // ends in a line comment" a
        // closing brace on the same line would be swallowed by the comment, and the object would
        // stay open.
        ASSERT_TRUE(json_parse(out, doc, err)) << out << ": " << err.message();
        std::int64_t v = -1;
        EXPECT_TRUE(detect_workspaces_schema_version(out, v));
        EXPECT_EQ(v, 1);
        ASSERT_NE(doc.find("collections"), nullptr);
        EXPECT_TRUE(doc.find("collections")->is_array());
    }
}

TEST(LegacyMigrate, TwoToThreeTurnsEnabledIntoDisabled) {
    // Only enabled: false gives disabled: true; 'no', true and a missing field all give false.
    // Entries of an unexpected kind (the 7, the 'none', the plain string) and the workspace
    // without environments must pass through unchanged.
    const char* text = R"({schema_version: 2, active_workspace_id: 1, workspaces: [
        {id: 1, name: 'W', collections: [], environments: [
            {id: 2, name: 'E', variables: [
                {variable: 'a', value: '1', enabled: false, id: 5},
                {variable: 'b', value: '2', enabled: true},
                {variable: 'c', value: '3', enabled: 'no'},
                {variable: 'd', value: '4'},
                7,
            ]},
            {id: 3, name: 'F', variables: 'none'},
            'not an object',
        ]},
        {id: 4, name: 'V', collections: []},
    ]})";
    std::string out;
    ASSERT_TRUE(migrate_workspaces_schema_2_to_3(text, out));
    // The member order is part of the check: enabled is dropped, disabled goes last, behind id in
    // variable a, and schema_version keeps its place with the new number.
    EXPECT_EQ(out, R"({"schema_version":3,"active_workspace_id":1,"workspaces":[)"
                   R"({"id":1,"name":"W","collections":[],"environments":[)"
                   R"({"id":2,"name":"E","variables":[)"
                   R"({"variable":"a","value":"1","id":5,"disabled":true},)"
                   R"({"variable":"b","value":"2","disabled":false},)"
                   R"({"variable":"c","value":"3","disabled":false},)"
                   R"({"variable":"d","value":"4","disabled":false},7]},)"
                   R"({"id":3,"name":"F","variables":"none"},"not an object"]},)"
                   R"({"id":4,"name":"V","collections":[]}]})");
}

TEST(LegacyMigrate, TwoToThreeFailures) {
    testing::LogRecorder logs;
    std::string out;
    EXPECT_FALSE(migrate_workspaces_schema_2_to_3("{", out));
    EXPECT_TRUE(logs.contains("Failed to parse workspaces during migration from v2 to v3: "));
    // Emptied so that the next check sees only what the second call logs.
    logs.clear();
    EXPECT_FALSE(migrate_workspaces_schema_2_to_3("[1]", out));
    EXPECT_TRUE(logs.lines.empty());  // a root that is not an object fails silently
    // A missing schema_version is added.
    ASSERT_TRUE(migrate_workspaces_schema_2_to_3("{}", out));
    EXPECT_EQ(out, R"({"schema_version":3})");
}

// The chain takes the version as an argument beside the text. For 4 and -1 it returns false
// without a log line, so telling the user is left to the caller.
TEST(LegacyMigrate, VersionsOutsideTheChainFailSilently) {
    testing::LogRecorder logs;
    std::string out;
    EXPECT_FALSE(run_workspaces_schema_migrations(R"({"schema_version":4})", 4, out));
    EXPECT_FALSE(run_workspaces_schema_migrations(R"({"schema_version":-1})", -1, out));
    EXPECT_TRUE(logs.lines.empty());
    // A version 3 text is its own result.
    ASSERT_TRUE(
        run_workspaces_schema_migrations(R"({"schema_version":3,"workspaces":[]})", 3, out));
    EXPECT_EQ(out, R"({"schema_version":3,"workspaces":[]})");
}

}  // namespace
}  // namespace tf
