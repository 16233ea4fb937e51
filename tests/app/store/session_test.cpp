// The stored session row read from a real store file: a row whose overflow pages were
// damaged on purpose reads as a failure (not as no session), with the bytes of it before the
// damage still read.
#include "app/store/session.h"

#include <gtest/gtest.h>

#include <string>

#include "app/store/store.h"
#include "tests/support/store_damage.h"
#include "tests/support/store_folder.h"

namespace tf {
namespace {

class SessionRowTest : public testing::StoreFolderTest {
protected:
    void SetUp() override {
        StoreFolderTest::SetUp();
        db_ = data_ / std::string(STORE_FILE_NAME);
    }
    // A store holding `document` as its session, closed, every page in the file.
    void store_document(const std::string& document) {
        ASSERT_TRUE(ensure_store_open_in(records_, data_));
        ASSERT_EQ(execute(records_.store.get(), "PRAGMA query_only=OFF;"), Result_Code::Ok);
        ASSERT_EQ(store_save_session(records_.store.get(), document), Result_Code::Ok);
        store_close(records_);
    }
    SessionRowRead read_back() {
        EXPECT_TRUE(ensure_store_open_in(records_, data_));
        SessionRowRead read = store_read_session(records_.store.get());
        store_close(records_);
        return read;
    }
    std::filesystem::path db_;
};

// A document of many pages, of text that holds no 0xFF byte.
std::string long_document() {
    std::string text = "{\"tabs\":[";
    for (int i = 0; text.size() < 200'000; ++i) {
        text += "{\"kind\":\"request\",\"content\":\"tab " + std::to_string(i) + "\"},";
    }
    text += "{}]}";
    return text;
}

TEST_F(SessionRowTest, AnIntactRowAndNoRowReadWithoutAFailure) {
    SessionRowRead none = read_back();
    EXPECT_FALSE(none.document.has_value());
    EXPECT_FALSE(none.failure.has_value());
    const std::string document = long_document();
    store_document(document);
    SessionRowRead read = read_back();
    ASSERT_TRUE(read.document.has_value());
    EXPECT_EQ(*read.document, document);
    EXPECT_FALSE(read.failure.has_value());
    EXPECT_TRUE(read.salvaged.empty());
}

// One damaged overflow page, at the start, in the middle or near the end of the row's chain:
// the read fails as damage, and what is salvaged is the document up to that page (then the
// page's own bytes, which SQLite cannot tell from data). (A damaged last page breaks no
// link: it reads as bytes that do not parse, the case of an unparsable document.)
TEST_F(SessionRowTest, ARowWithADamagedOverflowPageFailsAndItsBytesUpToTheDamageAreRead) {
    const std::string document = long_document();
    const struct {
        const char* where;
        int from_start;  // the damaged page's place in the chain; -1: from the end
        int from_end;
    } cases[] = {{"first page", 0, 0}, {"middle page", 25, 0}, {"next to last page", -1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        std::filesystem::remove_all(data_);
        store_document(document);
        const std::vector<std::int64_t> chain = testing::store_pages(db_, "meta", "overflow");
        ASSERT_GT(chain.size(), 40u);
        const std::size_t at =
            c.from_start >= 0 ? static_cast<std::size_t>(c.from_start) : chain.size() - c.from_end;
        testing::damage_page(db_, chain[at]);

        const SessionRowRead read = read_back();
        EXPECT_FALSE(read.document.has_value());
        ASSERT_TRUE(read.failure.has_value());
        EXPECT_TRUE(result_is_damage(*read.failure)) << enum_name(*read.failure);
        const std::size_t good = std::min(read.salvaged.find('\xFF'), read.salvaged.size());
        ASSERT_GT(good, 0u);
        EXPECT_EQ(read.salvaged.substr(0, good), document.substr(0, good));
        EXPECT_EQ(read.salvaged.find_first_not_of('\xFF', good), std::string::npos);
        EXPECT_LE(read.salvaged.size() - good, 4096u);
        // Everything before the damaged page: the row's first bytes in its own page, then
        // a page's worth (less its link) from each overflow page before it.
        EXPECT_GE(good, at * 4092);
        EXPECT_LT(good, document.size());
    }
}

// A damaged key index hides no row: the session row's whole document is salvaged from the
// table's own tree.
TEST_F(SessionRowTest, ADamagedKeyIndexStillGivesTheWholeDocument) {
    const std::string document = long_document();
    store_document(document);
    const std::vector<std::int64_t> leaves =
        testing::store_pages(db_, "sqlite_autoindex_meta_1", "leaf");
    ASSERT_FALSE(leaves.empty());
    for (const std::int64_t page : leaves) testing::damage_page(db_, page);

    const SessionRowRead read = read_back();
    ASSERT_TRUE(read.failure.has_value());
    EXPECT_TRUE(result_is_damage(*read.failure)) << enum_name(*read.failure);
    EXPECT_EQ(read.salvaged, document);
}

TEST_F(SessionRowTest, NothingIsSalvagedOfAKeyWithoutARow) {
    ASSERT_TRUE(ensure_store_open_in(records_, data_));
    EXPECT_EQ(store_salvage_meta_value(records_.store.get(), SESSION_META_KEY), "");
    EXPECT_EQ(store_salvage_meta_value(records_.store.get(), "schema_version"), "3");
}

}  // namespace
}  // namespace tf
