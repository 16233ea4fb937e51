// prettify_json against Python's json module on the JSON corpus, and its round trips:
// idempotent, and equal to its input once white space outside strings is removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/http/pretty.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

const fs::path CORPUS = fs::path(TF_TEST_DATA) / "json_corpus";

struct Doc {
    std::string name;
    std::string text;
};

std::vector<Doc> corpus(const std::string& prefix) {
    std::vector<Doc> docs;
    for (const auto& entry : fs::directory_iterator(CORPUS)) {
        const std::string name = entry.path().stem().string();
        if (prefix.empty() || name.starts_with(prefix))
            docs.push_back({name, test::read_file(entry.path())});
    }
    EXPECT_FALSE(docs.empty()) << prefix;
    return docs;
}

// The text without the space, TAB, LF and CR bytes that stand outside strings.
std::string strip_outside_strings(std::string_view s) {
    std::string out;
    bool in_string = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < s.size()) {
                out += s[++i];
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            out += c;
        }
    }
    return out;
}

std::string pretty(std::string_view text, std::string_view indent = "  ") {
    std::string out;
    prettify_json(text, out, indent);
    return out;
}

TEST(PrettyRoundTrip, MatchesPythonJsonDumps) {
    const test::ScratchDir out;
    const test::ProcessResult run = test::run_process(
        {"/usr/bin/python3", std::string(TF_SOURCE_DIR) + "/tests/app/http/json_dumps.py",
         CORPUS.string(), out.path().string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    // Python reads no placeholder; everything else of the y_ corpus it must read.
    const std::set<std::string> skipped_by_python = {"y_placeholder_multiline", "y_placeholder_top",
                                                     "y_placeholder_values"};
    int compared = 0;
    for (const Doc& doc : corpus("y_")) {
        if (fs::exists(out / (doc.name + ".skip"))) {
            EXPECT_TRUE(skipped_by_python.count(doc.name)) << doc.name << " not read by Python";
            continue;
        }
        EXPECT_FALSE(skipped_by_python.count(doc.name)) << doc.name;
        const std::string compact = test::read_file(out / (doc.name + ".compact"));
        const std::string want = test::read_file(out / (doc.name + ".pretty"));
        ASSERT_FALSE(want.empty()) << doc.name;
        EXPECT_EQ(pretty(compact), want) << doc.name << " from " << compact;
        // Python's own white space is dropped the same way.
        EXPECT_EQ(pretty(want), want) << doc.name;
        ++compared;
    }
    EXPECT_GE(compared, 28);
}

TEST(PrettyRoundTrip, IdempotentAndKeepsEveryTokenByte) {
    std::vector<Doc> docs = corpus("");
    docs.push_back({"nested_2000", std::string(2000, '[') + std::string(2000, ']')});
    std::string objects;
    for (int k = 0; k < 2000; ++k) objects += "{\"k\" : ";
    objects += "\"\\\" , \"" + std::string(2000, '}');
    docs.push_back({"objects_2000", objects});
    int kept = 0;
    for (const Doc& doc : docs) {
        for (std::string_view indent : {"  ", "\t"}) {
            const std::string once = pretty(doc.text, indent);
            EXPECT_EQ(pretty(once, indent), once) << doc.name;
            if (!doc.name.starts_with("y_") && !doc.name.ends_with("_2000")) continue;
            ASSERT_FALSE(once.empty()) << doc.name;
            EXPECT_EQ(strip_outside_strings(once), strip_outside_strings(doc.text)) << doc.name;
            ++kept;
        }
    }
    EXPECT_GE(kept, 60);
}

// Indentation grows with the square of the depth: 100,000 nested brackets (200 KB) would
// need 10 GB of pretty text, which is refused at once; 2,000 (8 MB of it) are not.
TEST(PrettyRoundTrip, DeepNestingWithinABound) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    std::string out = "junk";
    prettify_json(deep, out, "  ");
    EXPECT_EQ(out, "");

    const std::size_t depth = 2000;
    const std::string ok = std::string(depth, '[') + std::string(depth, ']');
    prettify_json(ok, out, "  ");
    // 2 * depth - 1 lines; the indent units add up to (depth - 1)^2.
    EXPECT_EQ(out.size(), 2 * depth + 2 * (depth - 1) + 2 * (depth - 1) * (depth - 1));
    EXPECT_TRUE(out.starts_with("[\n  [\n    [")) << out.substr(0, 20);
    EXPECT_TRUE(out.ends_with("]\n  ]\n]"));
}

}  // namespace
}  // namespace tf
