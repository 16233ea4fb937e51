// Edits of an environment's variables written together: a run of them reads and writes the
// stored document once and leaves it as the edits one by one would; an edit that names
// another variable than the document holds at its place is made alone and told; a stop asked
// for leaves nothing of the write.
#include "app/store/variable_edits.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/model/record_json.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "app/store/tree_write.h"
#include "tests/support/logs.h"
#include "tests/support/store_fixture.h"
#include "tests/support/store_folder.h"

namespace tf {
namespace {

using testing::sqlite3_cli;

TreeRow set_row(std::int32_t position, std::int64_t id, std::string value) {
    Environment e;
    e.variables.assign(EnvironmentVariables::List(static_cast<std::size_t>(position) + 1));
    e.variables.set(e.variables.size() - 1,
                    {id, "k" + std::to_string(id), std::move(value), false});
    TreeRow r = variable_set_row(e, static_cast<std::size_t>(position));
    r.id = "E";
    return r;
}

TreeRow append_row(std::int32_t position, std::int64_t id) {
    Environment e;
    e.variables.assign(EnvironmentVariables::List(static_cast<std::size_t>(position) + 1));
    e.variables.set(e.variables.size() - 1, {id, "new", "", false});
    TreeRow r = variable_append_row(e);
    r.id = "E";
    return r;
}

TEST(FoldVariableEdits, LaterEditsOfAVariableSupersedeAndAPlaceGivenToAnotherStopsTheRun) {
    struct Case {
        const char* name;
        std::vector<TreeRow> rows;
        std::size_t taken;
        std::string changes;  // place:id:value, "+" for appended ones
    };
    std::vector<TreeRow> many;
    for (int i = 0; i < 20; ++i) many.push_back(set_row(i, i + 1, "v"));
    TreeRow other_environment = set_row(1, 2, "x");
    other_environment.id = "F";
    const std::vector<Case> cases = {
        {"one", {set_row(0, 1, "a")}, 1, "0:1:a "},
        {"the last edit of a variable stands",
         {set_row(0, 1, "a"), set_row(2, 3, "b"), set_row(0, 1, "ab")},
         3,
         "0:1:ab 2:3:b "},
        {"an appended variable takes its later edits",
         {append_row(5, 9), set_row(5, 9, "typed"), set_row(1, 2, "c")},
         3,
         "+5:9:typed 1:2:c "},
        {"a place given to another variable",
         {set_row(0, 1, "a"), set_row(0, 7, "b")},
         1,
         "0:1:a "},
        {"another environment", {set_row(0, 1, "a"), other_environment}, 1, "0:1:a "},
        {"at most a statement's worth", many, VARIABLE_EDITS_AT_ONCE, ""},
    };
    for (const Case& c : cases) {
        std::vector<const TreeRow*> run;
        for (const TreeRow& r : c.rows) run.push_back(&r);
        VariableEdits edits;
        EXPECT_EQ(fold_variable_edits(run, edits), c.taken) << c.name;
        if (c.changes.empty()) continue;
        std::string got;
        for (const auto& k : edits.changes) {
            const std::string value =
                k.json.substr(k.json.find("\"value\":\"") + 9,
                              k.json.find("\",\"disabled") - k.json.find("\"value\":\"") - 9);
            got += (k.appended ? "+" : "") + std::to_string(k.position) + ":" +
                   std::to_string(k.variable_id) + ":" + value + " ";
        }
        EXPECT_EQ(got, c.changes) << c.name;
    }
}

class VariableEditsStore : public testing::StoreFolderTest {
protected:
    // One workspace with the environment "E" of `count` variables, saved; updates of its row
    // are counted by a trigger in the store file.
    void save_environment(int count) {
        ASSERT_TRUE(ensure_store_open(records_));
        std::vector<Workspace> none;
        Ulid active;
        ASSERT_TRUE(store_load(records_.store.get(), none, active));
        records_.workspaces.resize(1);
        Workspace& ws = records_.workspaces[0];
        ws.id = ulid_generate();
        ws.name = "W";
        auto e = std::make_unique<Environment>();
        e->id = ulid_generate();
        e->name = "E";
        for (int i = 0; i < count; ++i)
            e->variables.push_back({i + 1, "k" + std::to_string(i), "v", false});
        env_ = e.get();
        ws.environments.push_back(std::move(e));
        ASSERT_TRUE(store_save(records_.store.get(), records_.workspaces, ws.id));
        ASSERT_EQ(cli("CREATE TABLE updates(n INTEGER); CREATE TRIGGER counted AFTER UPDATE ON "
                      "environments BEGIN INSERT INTO updates VALUES(1); END;"),
                  "");
    }
    std::string cli(const std::string& sql) const {
        return sqlite3_cli(data_ / "tallowfern.db", sql);
    }
    std::string stored() const { return cli("SELECT content_json FROM environments;"); }
    int updates() const {
        return std::stoi(cli("SELECT count(*) FROM updates; DELETE FROM updates;"));
    }
    // A write of one row, as the records' notes make them.
    std::shared_ptr<const TreeWrite> part(TreeRow row) {
        auto w = std::make_shared<TreeWrite>();
        w->rows.push_back(std::move(row));
        w->active_workspace_id = ulid_encode(records_.workspaces[0].id);
        return w;
    }
    void set(std::size_t i, std::string value) {
        env_->variables.set_value(i, std::move(value));
        parts_.push_back(part(variable_set_row(*env_, i)));
    }
    void append(std::string key) {
        env_->variables.push_back(
            {1000 + static_cast<std::int64_t>(env_->variables.size()), std::move(key), "", false});
        parts_.push_back(part(variable_append_row(*env_)));
    }
    void remove(std::size_t i) {
        const EnvironmentVariableField gone = env_->variables[i];
        env_->variables.erase(i);
        parts_.push_back(part(variable_remove_row(*env_, i, gone)));
    }

    Environment* env_ = nullptr;
    std::vector<std::shared_ptr<const TreeWrite>> parts_;
};

// Typing in three cells, a new variable named and given a value, a delete, and more typing,
// each edit its own write: made together, the document is what the environment holds, after
// one statement per run of edits that a delete does not break.
TEST_F(VariableEditsStore, WrittenTogetherTheDocumentIsWhatTheEditsOneByOneLeave) {
    save_environment(6);
    for (const char* typed : {"a", "ab", "abc"}) set(0, typed);
    set(3, "x");
    set(0, "abcd");
    append("fresh");
    set(6, "value of fresh");
    set(5, "y");
    remove(2);
    set(1, "after the delete");
    set(5, "fresh again");  // the appended one, one place up now
    ASSERT_EQ(store_apply_tree_writes(records_.store.get(), parts_, nullptr), Result_Code::Ok);
    EXPECT_EQ(stored(), marshal_environment(*env_) + "\n");
    EXPECT_EQ(updates(), 3);  // the run before the delete, the delete, the run after it
}

// A change whose place holds another variable than it names (the edits went astray) is not
// made; the others of its run are, each alone, and the log tells which was not.
TEST_F(VariableEditsStore, AnEditNamingAnotherVariableIsToldAndTheOthersAreMade) {
    save_environment(4);
    const std::string before = marshal_environment(*env_);
    set(0, "kept");
    TreeRow astray = variable_set_row(*env_, 2);
    astray.variable.id = 77;
    astray.content_json = marshal_environment_variable(astray.variable);
    parts_.push_back(part(astray));
    set(1, "kept too");
    testing::LogCapture logs;
    ASSERT_EQ(store_apply_tree_writes(records_.store.get(), parts_, nullptr), Result_Code::Ok);
    EXPECT_EQ(stored(), marshal_environment(*env_) + "\n");
    EXPECT_TRUE(logs.contains("holds no variable 77 at 2"));
    EXPECT_NE(stored(), before + "\n");
}

// An append carries its variable's id and is made once: the same writes made again over a
// document that holds them already (a store written from the records after they were handed
// over) add no second variable of that id, whether the append is made alone or in one
// statement with edits of other variables; the edits themselves are made again harmlessly.
TEST_F(VariableEditsStore, AnAppendMadeAgainAddsNoSecondVariableOfItsId) {
    save_environment(3);
    for (const bool with_edits : {false, true}) {
        SCOPED_TRACE(with_edits ? "with edits of other variables" : "alone");
        parts_.clear();
        if (with_edits) set(0, "edited");
        append(with_edits ? "fresher" : "fresh");
        if (with_edits) set(1, "edited too");
        ASSERT_EQ(store_apply_tree_writes(records_.store.get(), parts_, nullptr), Result_Code::Ok);
        const std::string once = marshal_environment(*env_) + "\n";
        EXPECT_EQ(stored(), once);
        const std::string id = std::to_string(env_->variables.back().id);
        testing::LogCapture logs;
        ASSERT_EQ(store_apply_tree_writes(records_.store.get(), parts_, nullptr), Result_Code::Ok);
        EXPECT_EQ(stored(), once);
        EXPECT_EQ(cli("SELECT count(*) FROM environments, json_each(content_json,'$.variables') "
                      "WHERE json_extract(value,'$.id')=" +
                      id + ";"),
                  "1\n");
        EXPECT_TRUE(logs.contains("holds variable " + id + " already; not appended"))
            << logs.text();
        EXPECT_FALSE(logs.contains("[ERROR]"));
    }
}

TEST_F(VariableEditsStore, AStopAskedForLeavesNothingAndIsNoFailure) {
    save_environment(3);
    const std::string before = stored();
    set(0, "never");
    std::atomic<bool> stop{true};
    testing::LogCapture logs;
    EXPECT_EQ(store_apply_tree_writes(records_.store.get(), parts_, &stop), Result_Code::Interrupt);
    EXPECT_EQ(stored(), before);
    EXPECT_FALSE(logs.contains("[ERROR]"));
}

}  // namespace
}  // namespace tf
