// Files that are not what they claim, or are built to hurt: each is imported right or
// refused with its message, never a crash.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/interop/postman_format.h"
#include "tests/app/interop/interop_test_util.h"

namespace tf {
namespace {

using test::fixture_bytes;

// Feeds damaged, oversized and wrongly labelled bytes straight to the importers in memory, without
// going through the tool. A table checks the exact result of each chosen input, one test builds a
// collection of about fifty megabytes, and the last one edits good files at random and checks that
// the result and its toasts agree. Text that fails as JSON is reported with a byte offset, while
// well-formed JSON of another kind gets the message below.
constexpr std::string_view UNRECOGNIZED =
    "Failed to import collection: Unrecognized collection format (expected Postman or Insomnia "
    "v4)";

// Wraps an item list in the smallest recognised collection. The text before the items is 108 bytes
// long, which the byte offsets in the table below depend on.
std::string postman(std::string_view items) {
    return std::string(R"({"info":{"name":"P","schema":")") + std::string(POSTMAN_V21_SCHEMA) +
           R"("},"item":)" + std::string(items) + "}";
}

// Imports `bytes`: the collection's name on success, else the error toast.
std::string outcome(std::string_view bytes) {
    CollectionFileImport r = import_collection_bytes("hostile.json", bytes);
    if (r.collection) return "imported " + r.collection->name;
    // A refusal must show exactly one toast, so the text returned next is the whole of what the
    // user sees.
    EXPECT_EQ(r.report.toasts.size(), 1u);
    return r.report.error_toast();
}

TEST(HostileFiles, EachImportedOrRefusedWithItsMessage) {
    // The parser accepts 512 levels, so the bracket at byte 512, the 513th, is refused. Inside a
    // collection three levels are already open and the brackets start at 108 + 21 = 129, so the
    // limit is hit at 129 + 509 = 638.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const struct {
        std::string name;
        // Holds its length, so the row with a NUL keeps all 11 bytes. That row passes the length
        // explicitly, as a plain literal would end at the NUL.
        std::string bytes;
        std::string want;
    } cases[] = {
        {"insomnia format 1", fixture_bytes("insomnia_v1.json"), std::string(UNRECOGNIZED)},
        {"insomnia format 2", fixture_bytes("insomnia_v2.json"), std::string(UNRECOGNIZED)},
        {"insomnia format 3", fixture_bytes("insomnia_v3.json"), std::string(UNRECOGNIZED)},
        {"format as text", fixture_bytes("insomnia_format_text.json"), std::string(UNRECOGNIZED)},
        {"yaml", fixture_bytes("insomnia.yaml"),
         "Failed to import collection: Not valid JSON: invalid literal at byte 0"},
        {"garbage", fixture_bytes("garbage.bin"),
         "Failed to import collection: Not valid JSON: invalid literal at byte 0"},
        {"empty", "",
         "Failed to import collection: Not valid JSON: unexpected end of text at byte 0"},
        {"v2.0.0", fixture_bytes("postman_v20.json"), std::string(UNRECOGNIZED)},
        {"deep json", deep,
         "Failed to import collection: Not valid JSON: nesting too deep at byte 512"},
        {"deep json inside", postman("[{\"name\":\"r\",\"event\":" + deep + "}]"),
         "Failed to import collection: Not valid JSON: nesting too deep at byte 638"},
        {"bom", fixture_bytes("postman_bom.json"), "imported With BOM"},
        {"duplicate keys", fixture_bytes("postman_duplicate_key.json"),
         "Failed to import collection: Not valid JSON: duplicate key at byte 27"},
        {"json5", fixture_bytes("postman_json5.json"), "imported Relaxed"},
        {"nul inside", std::string("{\"a\":\"x\0y\"}", 11),
         "Failed to import collection: Not valid JSON: control character in string at byte 7"},
        {"trailing content", postman("[]") + "{}",
         "Failed to import collection: Not valid JSON: content after the value at byte 111"},
        {"huge integer", R"({"__export_format":99999999999999999999})",
         "Failed to import collection: Not valid JSON: number out of range at byte 19"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.bytes), c.want) << c.name;
}

TEST(HostileFiles, FiftyMegabytesImportLikeASmallFile) {
    std::string items = "[";
    // One body takes 40 MiB and small requests fill the rest up to 50 MiB. At about 192 bytes
    // each, the remaining 10 MiB holds some 54,600 of them, which is why the floor of 50000
    // checked below is met.
    const std::string body(40u << 20, 'x');
    items += R"({"name":"big","request":{"method":"POST","url":"h","body":{"mode":"raw","raw":")" +
             body + R"("}}})";
    for (int i = 0; items.size() < (50u << 20); ++i) {
        items +=
            R"(,{"name":"r)" + std::to_string(i) +
            R"(","request":{"method":"GET","url":{"raw":"https://h/items/:id?q=1","query":[{"key":"q","value":"1"}],)"
            R"("variable":[{"key":"id","value":"7"}]},"header":[{"key":"A","value":"b"}]}})";
    }
    items += "]";
    CollectionFileImport r = import_collection_bytes("big.json", postman(items));
    ASSERT_TRUE(r.collection) << r.report.error_toast();
    // The size shows that the long body came through without being cut.
    EXPECT_EQ(r.collection->requests[0].body.text.size(), body.size());
    EXPECT_GT(r.collection->requests.size(), 50000u);
}

TEST(HostileFiles, RandomBytesNeverCrash) {
    // A fixed seed lets a failing round come back on the next run.
    std::mt19937 rng(7);
    const std::string seeds[] = {fixture_bytes("postman_full.json"),
                                 fixture_bytes("insomnia_full.json"),
                                 fixture_bytes("postman_environment.json")};
    for (const std::string& seed : seeds) {
        for (int round = 0; round < 300; ++round) {
            std::string mutated = seed;
            const int edits = 1 + static_cast<int>(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                // The position is taken modulo the current length, so the text must not run empty.
                // Seven erases of up to 16 bytes can come before the last pick, so a seed needs
                // more than 112 bytes.
                const std::size_t at = rng() % mutated.size();
                switch (rng() % 3) {
                    case 0:
                        mutated[at] = static_cast<char>(rng());
                        break;
                    case 1:
                        mutated.erase(at, 1 + rng() % 16);
                        break;
                    default:
                        mutated.insert(at, seed.substr(rng() % seed.size(), rng() % 64));
                }
            }
            CollectionFileImport c = import_collection_bytes("m.json", mutated);
            // The count matters because a successful import may also carry an error toast, the one
            // about files to select again. That case has two toasts, so it isn't taken for a
            // failure.
            EXPECT_EQ(!c.collection,
                      !c.report.error_toast().empty() && c.report.toasts.size() == 1);
            EnvironmentFileImport e = import_environment_bytes("m.json", mutated);
            // The count is tested first, so toasts[0] is read when there is exactly one.
            EXPECT_EQ(e.environment.has_value(),
                      e.report.toasts.size() == 1 && !e.report.toasts[0].error);
        }
    }
}

}  // namespace
}  // namespace tf
