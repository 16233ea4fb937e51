// Loading the tree from rows written by another hand: every list in position order whatever
// order the rows were stored in, and long texts arrive whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/store/repository.h"
#include "app/store/store.h"
#include "tests/support/store_fixture.h"
#include "tests/support/store_folder.h"

namespace tf {
namespace {

using testing::sqlite3_cli;

// Rows go in through the sqlite3 command-line tool and come out through store_load, so a test
// picks the insertion order itself and does not depend on how store_save would write the same
// tree.
class RepositoryLoad : public testing::StoreFolderTest {
protected:
    std::string cli(const std::string& sql) const {
        return sqlite3_cli(data_ / "tallowfern.db", sql);
    }
    // EXPECT does not stop the helper: after a failed open or load the caller still gets a list,
    // possibly empty, so it must check the size with ASSERT before indexing.
    std::vector<Workspace> open_and_load() {
        EXPECT_TRUE(ensure_store_open(records_));
        std::vector<Workspace> loaded;
        Ulid active;
        EXPECT_TRUE(store_load(records_.store.get(), loaded, active, &records_.content_aliases));
        return loaded;
    }
};

// Cut to 16 bytes so that a mismatch does not print a name of megabytes. For the long name the cut
// gives "Long name é Lon": the two-byte character takes bytes 11 and 12, so it is not split.
std::vector<std::string> names_of(const std::vector<std::unique_ptr<Collection>>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c->name.substr(0, 16));
    return out;
}

// Top-level collections sit in a vector, but children form a chain: first owns the first child and
// each next owns its sibling, so the order seen here is the order in which the load linked them.
std::vector<std::string> children_of(const Collection& c) {
    std::vector<std::string> out;
    for (const Collection* k = c.first.get(); k; k = k->next.get()) out.push_back(k->name);
    return out;
}

// Each table's rows are stored out of position order (the rowids run against the positions):
// the lists come back in position order. One collection name and one request description
// of 3 MiB, with two-byte characters in them, come back byte for byte.
TEST_F(RepositoryLoad, ListsInPositionOrderAndLongTextsWhole) {
    // The first open creates the file and its tables; the connection is closed again before the
    // tool inserts its rows.
    ASSERT_TRUE(ensure_store_open(records_));
    store_close(records_);
    const std::string w0 = "01ARZ3NDEKTSV4RRFFQ69G5FA0", w1 = "01ARZ3NDEKTSV4RRFFQ69G5FA1";
    const std::string a = "01ARZ3NDEKTSV4RRFFQ69G5FC0", b = "01ARZ3NDEKTSV4RRFFQ69G5FC1",
                      c = "01ARZ3NDEKTSV4RRFFQ69G5FC2";
    // The word has 13 bytes, so the text has 13 * 250,000 = 3,250,000 bytes, just over 3 MiB. In
    // the SQL, zeroblob(n) is n zero bytes, hex turns each into "00", and replace puts one word
    // for each pair.
    constexpr int REPEATS = 250'000;
    const std::string word = "Long name \xC3\xA9 ";
    std::string long_text;
    for (int i = 0; i < REPEATS; ++i) long_text += word;
    // The SQL makes the same text: REPEATS times the word.
    const std::string long_sql =
        "replace(hex(zeroblob(" + std::to_string(REPEATS) + ")),'00','" + word + "')";
    // The id is quoted here, but parent and name are inserted as SQL expressions: the caller
    // brings the quotes, which lets it pass NULL or the replace(...) call as well.
    const auto collection = [&](const std::string& id, const std::string& parent,
                                const std::string& name, int pos) {
        return "INSERT INTO collections(id,workspace_id,parent_id,name,position) VALUES('" + id +
               "','" + w0 + "'," + parent + "," + name + "," + std::to_string(pos) + ");";
    };
    // The position is also the last character of the id: 25 fixed characters plus one digit give
    // the 26 of a ULID, so pos must stay below 10.
    const auto request = [&](const std::string& name, const std::string& description, int pos) {
        return "INSERT INTO requests(id,collection_id,name,description,method,url,position) "
               "VALUES('01ARZ3NDEKTSV4RRFFQ69G5FR" +
               std::to_string(pos) + "','" + a + "','" + name + "'," + description + ",0,''," +
               std::to_string(pos) + ");";
    };
    const auto environment = [&](const std::string& name, int pos) {
        return "INSERT INTO environments VALUES('e" + std::to_string(pos) + "','" + w0 + "','" +
               name + "'," + std::to_string(pos) + ",'{\"name\":\"" + name +
               "\",\"variables\":[]}');";
    };
    // Inserted against the positions: workspaces 1, 0; collections 2, 1, 0; children 1, 0;
    // requests 2, 1, 0; environments 1, 0.
    ASSERT_EQ(cli("INSERT INTO workspaces VALUES('" + w1 + "','second','',1);" +
                  "INSERT INTO workspaces VALUES('" + w0 + "','first','',0);" +
                  collection(c, "NULL", "'third'", 2) + collection(b, "NULL", long_sql, 1) +
                  collection(a, "NULL", "'first'", 0) +
                  collection("01ARZ3NDEKTSV4RRFFQ69G5FD1", "'" + a + "'", "'child 1'", 1) +
                  collection("01ARZ3NDEKTSV4RRFFQ69G5FD0", "'" + a + "'", "'child 0'", 0) +
                  request("r2", "''", 2) + request("r1", long_sql, 1) + request("r0", "''", 0) +
                  environment("env 1", 1) + environment("env 0", 0)),
              "");

    const std::vector<Workspace> loaded = open_and_load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].name, "first");
    EXPECT_EQ(loaded[1].name, "second");
    const Workspace& ws = loaded[0];
    EXPECT_EQ(names_of(ws.collections),
              (std::vector<std::string>{"first", long_text.substr(0, 16), "third"}));
    ASSERT_EQ(ws.collections.size(), 3u);
    EXPECT_EQ(children_of(*ws.collections[0]), (std::vector<std::string>{"child 0", "child 1"}));
    const Collection& first = *ws.collections[0];
    ASSERT_EQ(first.requests.size(), 3u);
    EXPECT_EQ(first.requests[0].name, "r0");
    EXPECT_EQ(first.requests[1].name, "r1");
    EXPECT_EQ(first.requests[2].name, "r2");
    ASSERT_EQ(ws.environments.size(), 2u);
    EXPECT_EQ(ws.environments[0]->name, "env 0");
    EXPECT_EQ(ws.environments[1]->name, "env 1");

    // Compared as a whole, without printing megabytes when they differ.
    EXPECT_EQ(ws.collections[1]->name.size(), long_text.size());
    EXPECT_TRUE(ws.collections[1]->name == long_text) << "the long name changed on its way";
    EXPECT_EQ(first.requests[1].description.size(), long_text.size());
    EXPECT_TRUE(first.requests[1].description == long_text)
        << "the long description changed on its way";
}

}  // namespace
}  // namespace tf
