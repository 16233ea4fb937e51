// The environment tab in the real frame turn over a real store: the header, the table with
// its header row, "Add New" saving a new enabled variable at once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/actions/app_state.h"
#include "app/actions/creators.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/store_writer.h"
#include "app/actions/tabs.h"
#include "app/actions/tree_saves.h"
#include "app/http/variables.h"
#include "app/model/i18n.h"
#include "app/model/record_json.h"
#include "app/shell/frame_loop.h"
#include "app/shell/localization.h"
#include "app/store/repository.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/testing/ui_test_driver.h"
#include "tests/support/data_folder.h"

namespace tf::testing {
namespace {

using quarn::test::DriverText;
using quarn::test::UiDriver;

class EnvironmentEditorTest : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        open_loaded_store();
        state.records.workspaces.emplace_back();
        state.records.workspaces.back().id = ulid_generate();
        state.records.active_workspace_index = 0;
        save_workspaces();  // the workspace made here is a stored one
        create_environment("Staging");
        ui_ = std::make_unique<UiDriver>(quarn::Vec2f{1000, 700}, DriverText::Real);
    }
    void TearDown() override {
        ui_.reset();
        DataFolderTest::TearDown();
    }
    void build(int n = 2) {
        for (int i = 0; i < n; ++i) {
            quarn::frame_turn(shell_frame_hooks(), quarn::FrameTurnKind::Build);
        }
    }
    Environment& env() { return *state.records.workspaces[0].environments[0]; }
    std::unique_ptr<UiDriver> ui_;
};

TEST_F(EnvironmentEditorTest, AddNewSavesAnEmptyEnabledVariableAtOnce) {
    open_environment_tab(env());
    build();
    EXPECT_NE(ui_->find_by_text("Staging"), nullptr);
    quarn::Box* add = ui_->find_by_text("Add New");
    ASSERT_NE(add, nullptr);
    ui_->click(add);
    build();
    ASSERT_EQ(env().variables.size(), 1u);
    EXPECT_TRUE(env().variables[0].variable.empty());
    EXPECT_FALSE(env().variables[0].disabled);
    const std::int64_t id = env().variables[0].id;
    EXPECT_NE(id, 0) << "the new variable was given no id";
    restart_state();
    open_loaded_store();
    ASSERT_EQ(state.records.workspaces[0].environments.size(), 1u);
    ASSERT_EQ(state.records.workspaces[0].environments[0]->variables.size(), 1u);
    EXPECT_EQ(state.records.workspaces[0].environments[0]->variables[0].id, id);
}

TEST_F(EnvironmentEditorTest, ATypedKeyIsSavedAtOnce) {
    env().variables.push_back({1, "token", "a", false});
    env().variables.push_back({2, " token ", "b", false});
    save_workspaces();
    open_environment_tab(env());
    build();
    // The first row's key cell holds "token": typing at its end changes it and saves.
    quarn::Box* cell = ui_->find_by_text("token");
    ASSERT_NE(cell, nullptr);
    ui_->move_mouse(UiDriver::centre(cell));
    ui_->press();
    build(1);
    ui_->release();
    build();
    ui_->key(quarn::Scancode::END);
    ui_->type("s");
    build();
    EXPECT_EQ(env().variables[0].variable, "tokens");
    restart_state();
    open_loaded_store();
    EXPECT_EQ(state.records.workspaces[0].environments[0]->variables[0].variable, "tokens");
}

// Only the rows in view are built: an environment of 100,000 variables gives a frame of a few
// dozen rows, whose override warnings are read in later frames; scrolled to its end it shows
// its last rows. A variable typed into there is saved by its own change of the stored
// document, which then reads as a full save would write it.
TEST_F(EnvironmentEditorTest, ALargeEnvironmentBuildsOnlyTheRowsInView) {
    constexpr int COUNT = 100'000;
    env().variables.reserve(COUNT);
    for (int i = 0; i < COUNT; ++i)
        env().variables.push_back({i + 1, "key" + std::to_string(i), "v", false});
    env().variables.push_back({COUNT + 1, "key0", "later", false});  // overrides the first
    save_workspaces();
    open_environment_tab(env());
    build();
    const auto rows_built = [&] {
        int n = 0;
        ui_->find_if([&](const quarn::Box* b) {
            n += b->display_string == "v" || b->display_string == "later";
            return false;
        });
        return n;
    };
    EXPECT_NE(ui_->find_by_text("key0"), nullptr);
    EXPECT_EQ(ui_->find_by_text("key" + std::to_string(COUNT - 1)), nullptr);
    EXPECT_GT(rows_built(), 5);
    EXPECT_LT(rows_built(), 60);
    // The first row is overridden by the last once all is read.
    const std::string warning(icon_glyph(ICON::Warning));
    EXPECT_EQ(ui_->find_all_by_text(warning).size(), 0u);  // not yet read: nothing told
    build(20);
    EXPECT_EQ(ui_->find_all_by_text(warning).size(), 1u);

    // Scrolled down: other rows, and still only a few dozen.
    quarn::Box* first = ui_->find_by_text("key0");
    ASSERT_NE(first, nullptr);
    ui_->move_mouse(UiDriver::centre(first));
    for (int i = 0; i < 30; ++i) {
        ui_->wheel({0, -30});
        ui_->advance_ms(50);
        build(1);
    }
    build();
    EXPECT_EQ(ui_->find_by_text("key0"), nullptr);
    EXPECT_GT(rows_built(), 5);
    EXPECT_LT(rows_built(), 60);

    // A value typed into a row down there is saved by a change of that variable alone.
    // One in the middle of the view (the rows just above and below it are built too).
    const std::vector<quarn::Box*> values = ui_->find_all_by_text("v");
    ASSERT_GT(values.size(), 5u);
    quarn::Box* value = values[values.size() / 2];
    ui_->move_mouse(UiDriver::centre(value));
    ui_->press();
    build(1);
    ui_->release();
    build();
    ui_->key(quarn::Scancode::END);
    ui_->type("!");
    build();
    std::size_t edited = 0;
    for (std::size_t i = 0; i < env().variables.size(); ++i) {
        if (env().variables[i].value == "v!") edited = i;
    }
    ASSERT_GT(edited, 0u);
    store_writer_flush();
    std::string stored;
    {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(state.records.store.get(),
                                     "SELECT content_json FROM environments", -1, &st, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        stored = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    EXPECT_EQ(stored, marshal_environment(env())) << "edited row " << edited;
}

// Values are inserted into requests as they stand: a placeholder in one is text, not a
// variable, even when the environment defines it; in a request it is marked.
TEST_F(EnvironmentEditorTest, APlaceholderInAValueShowsAsPlainText) {
    env().variables.push_back({1, "host", "example.test", false});
    env().variables.push_back({2, "base", "https://{{host}}/v1", false});
    state.records.workspaces[0].selected_environment_id = env().id;
    save_workspaces();
    open_environment_tab(env());
    build();
    ASSERT_NE(ui_->find_by_text("https://{{host}}/v1"), nullptr);
    const auto chips = [&] {
        return ui_->find_if([](const quarn::Box* b) {
            return b->flags.has(quarn::Flag::FloatingX) && b->flags.has(quarn::Flag::DrawBorder) &&
                   b->parent && b->parent->text_input_id != 0;
        });
    };
    EXPECT_EQ(chips(), nullptr) << "no chip over the value's {{host}}";
    // The same text in a request's URL is a resolved variable.
    Request& r = new_request_tab();
    r.url = "https://{{host}}/v1";
    state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
    build();
    EXPECT_NE(chips(), nullptr) << "the URL marks it";
}

// Whole (1), partly (0) or not at all (-1) inside the table's scroll area.
int shown_in(const quarn::Box* b, const quarn::Box* area) {
    if (b->rect.y0 >= area->rect.y0 && b->rect.y1 <= area->rect.y1) return 1;
    if (b->rect.y1 <= area->rect.y0 || b->rect.y0 >= area->rect.y1) return -1;
    return 0;
}

const quarn::Box* scroll_area_of(const quarn::Box* b) {
    for (; b; b = b->parent) {
        if (b->flags.has(quarn::Flag::ScrollableY) && b->key != 0) return b;
    }
    return nullptr;
}

const quarn::Box* key_input_of(const UiDriver& ui, const Environment& e, std::size_t row) {
    const std::uint32_t id = fnv1a32("env_vars_" + u128_to_decimal(e.id.value) + "_key_" +
                                     std::to_string(e.variables[row].id));
    return ui.find_if([id](const quarn::Box* b) { return b->text_input_id == id; });
}

// The table's row (40 px) around a cell's field.
const quarn::Box* row_around(const quarn::Box* b) {
    while (b && b->rect.y1 - b->rect.y0 < 39.5f) b = b->parent;
    return b;
}

// "Add New" clicked on past the height of the tab, in the program's windows and both
// languages: each new row shows whole with the button below it, where the next click finds
// it; then Tab from the first key cell to "Add New" and Shift+Tab back show the focused cell's
// row whole, and the table's header row whole or not at all.
TEST_F(EnvironmentEditorTest, AddedRowsAndFocusedCellsShowWhole) {
    init_localization();
    const quarn::Vec2f windows[] = {{1000, 600}, {800, 600}, {800, 560}};
    for (Language language : {Language::English, Language::German}) {
        i18n_use_language(language);
        for (const quarn::Vec2f& w : windows) {
            SCOPED_TRACE(std::to_string(static_cast<int>(w[0])) + "x" +
                         std::to_string(static_cast<int>(w[1])) +
                         (language == Language::German ? ", German" : ", English"));
            ui_->resize(w[0], w[1]);
            env().variables.clear();
            open_environment_tab(env());
            build();
            const std::string add_text(i18n_get("Add New"));
            for (std::size_t i = 1; i <= 16; ++i) {
                const std::string when = "row " + std::to_string(i);
                const quarn::Box* add = ui_->find_by_text(add_text);
                ASSERT_NE(add, nullptr) << when;
                const quarn::Box* area = scroll_area_of(add);
                ASSERT_NE(area, nullptr) << when;
                ASSERT_EQ(shown_in(add, area), 1) << "Add New shows, " << when;
                ui_->click(add);
                build(4);
                ASSERT_EQ(env().variables.size(), i) << when;
                const quarn::Box* row = row_around(key_input_of(*ui_, env(), i - 1));
                ASSERT_NE(row, nullptr) << when;
                area = scroll_area_of(row);
                EXPECT_EQ(shown_in(row, area), 1) << "the new row shows whole, " << when;
                add = ui_->find_by_text(add_text);
                ASSERT_NE(add, nullptr) << when;
                EXPECT_EQ(shown_in(add, area), 1) << "and Add New below it, " << when;
            }
            // Named, so that "Key" is the header's alone; the first key cell is brought back
            // into view by the wheel.
            for (std::size_t i = 0; i < env().variables.size(); ++i)
                env().variables.set_name(i, "name" + std::to_string(i));
            const quarn::Box* add = ui_->find_by_text(add_text);
            while (add && !add->flags.has(quarn::Flag::KeyboardClickable)) add = add->parent;
            ASSERT_NE(add, nullptr);
            const std::uint32_t add_key = add->key;
            ui_->move_mouse(UiDriver::centre(add));
            for (int i = 0; i < 30; ++i) {
                ui_->wheel({0, 3});
                build(1);
            }
            build();
            const quarn::Box* first = key_input_of(*ui_, env(), 0);
            ASSERT_NE(first, nullptr);
            const std::uint32_t first_id = first->text_input_id;
            ui_->click(first);
            build();
            ASSERT_EQ(quarn::ui_state.text_focus_id, first_id);
            auto check = [&](const std::string& when) {
                const quarn::Box* focused = ui_->find_by_key(quarn::ui_state.focus_key);
                ASSERT_NE(focused, nullptr) << when;
                const quarn::Box* area = scroll_area_of(focused);
                ASSERT_NE(area, nullptr) << when;
                EXPECT_EQ(shown_in(focused, area), 1) << "the focused control, " << when;
                const quarn::Box* row = row_around(focused);
                if (row && row->rect.y1 - row->rect.y0 < 42.5f) {
                    EXPECT_EQ(shown_in(row, area), 1) << "its row, " << when;
                }
                const quarn::Box* head = ui_->find_by_text(i18n_get("Key"));
                if (head && scroll_area_of(head) == area) {
                    // The header row, 34 px high, across the table.
                    const quarn::Box* header = head;
                    while (header && header->rect.x1 - header->rect.x0 < 300)
                        header = header->parent;
                    ASSERT_NE(header, nullptr) << when;
                    EXPECT_NE(shown_in(header, area), 0) << "a strip of the header row, " << when;
                }
            };
            for (int i = 1; i <= 40 && quarn::ui_state.focus_key != add_key; ++i) {
                ui_->key(quarn::Scancode::TAB);
                build(3);
                check("Tab " + std::to_string(i));
            }
            EXPECT_EQ(quarn::ui_state.focus_key, add_key) << "Tab reached Add New";
            for (int i = 1; i <= 40 && quarn::ui_state.text_focus_id != first_id; ++i) {
                ui_->key(quarn::Scancode::TAB, {quarn::Scancode::LEFT_SHIFT});
                build(3);
                check("Shift+Tab " + std::to_string(i));
            }
            EXPECT_EQ(quarn::ui_state.text_focus_id, first_id) << "Shift+Tab reached the first";
            if (HasFatalFailure()) return;
        }
    }
    i18n_use_language(Language::English);
}

// Every edit the editor makes (a name or a value typed, a variable disabled and enabled, one
// deleted, one added) is looked up right in the next frame, and the override warnings follow
// it: on a few variables, which are walked, and with two thousand more after them, which are
// looked up in the environment's index.
class EnvironmentEditorEditsTest : public EnvironmentEditorTest,
                                   public ::testing::WithParamInterface<int> {
protected:
    // Clicks the check cell or the delete cell of the row whose key cell shows `key` (the
    // `nth` such row).
    void click_in_row(const std::string& key, bool check, std::size_t nth = 0) {
        const std::vector<quarn::Box*> labels = ui_->find_all_by_text(key);
        ASSERT_GT(labels.size(), nth) << key;
        quarn::Box* label = labels[nth];
        const quarn::Vec2f at = UiDriver::centre(label);
        if (check) {
            ui_->click_at({label->rect.x0 - 32, at[1]});  // the check column, left of the key
        } else {
            const std::string close(icon_glyph(ICON::Close));
            quarn::Box* del = nullptr;
            ui_->find_if([&](const quarn::Box* b) {
                if (b->display_string != close) return false;
                const quarn::Vec2f c = UiDriver::centre(b);
                if (std::abs(c[1] - at[1]) < 6 && (!del || c[0] > UiDriver::centre(del)[0]))
                    del = const_cast<quarn::Box*>(b);
                return false;
            });
            ASSERT_NE(del, nullptr) << "the delete cell of " << key;
            ui_->click(del);
        }
        build();
    }
    void click_at_then_type(quarn::Vec2f at, const char* text) {
        // The frame the program builds at once after the last one changed, before a person
        // can click; then the click, its move in the frame of its press.
        build(1);
        ui_->move_mouse(at);
        ui_->press();
        build(1);
        ui_->release();
        build();
        ui_->key(quarn::Scancode::END);
        ui_->type(text);
        build();
    }
    // Types `text` at the end of the cell showing `shown` (the first such).
    void type_into(const std::string& shown, const char* text) {
        quarn::Box* cell = ui_->find_by_text(shown);
        ASSERT_NE(cell, nullptr) << shown;
        click_at_then_type(UiDriver::centre(cell), text);
    }
    // Each name looked up gives what the walk of the variables gives, `want` among them.
    void expect_lookup(const char* step,
                       std::initializer_list<std::pair<const char*, const char*>> want) {
        SCOPED_TRACE(step);
        const Environment& e = env();
        EXPECT_EQ(e.variables.index() != nullptr, GetParam() > 0)
            << "an index kept when, and only when, the list is large";
        for (const char* name : {"host", "hostx", "port", "fill7", "new"}) {
            EXPECT_EQ(lookup_environment_variable(name, &e), e.variables.walk(name)) << name;
        }
        for (const auto& [name, value] : want) {
            EXPECT_EQ(lookup_environment_variable(name, &e).value_or("(none)"), value) << name;
        }
    }
    std::size_t warnings() {
        build(3);  // the override warnings are read in steps
        return ui_->find_all_by_text(std::string(icon_glyph(ICON::Warning))).size();
    }
};

INSTANTIATE_TEST_SUITE_P(SmallAndLarge, EnvironmentEditorEditsTest, ::testing::Values(0, 2000),
                         [](const auto& info) { return "more" + std::to_string(info.param); });

TEST_P(EnvironmentEditorEditsTest, EveryEditIsLookedUpRightInTheNextFrame) {
    env().variables.push_back({1, "host", "a", false});
    env().variables.push_back({2, "host", "b", false});  // overrides the first
    env().variables.push_back({3, "port", "80", false});
    for (int i = 0; i < GetParam(); ++i)
        env().variables.push_back({100 + i, "fill" + std::to_string(i), "f", false});
    save_workspaces();
    open_environment_tab(env());
    build();
    expect_lookup("opened", {{"host", "b"}, {"port", "80"}});
    EXPECT_EQ(warnings(), 1u);

    type_into("host", "x");  // the first "host" is now "hostx"
    expect_lookup("a name typed", {{"host", "b"}, {"hostx", "a"}});
    EXPECT_EQ(warnings(), 0u);

    type_into("b", "c");
    expect_lookup("a value typed", {{"host", "bc"}});

    click_in_row("host", true);
    expect_lookup("disabled", {{"host", "(none)"}, {"hostx", "a"}});
    click_in_row("host", true);
    expect_lookup("enabled again", {{"host", "bc"}});

    type_into("hostx", "");
    ui_->key(quarn::Scancode::BACKSPACE);  // "host" again, overridden again
    build();
    expect_lookup("a name typed back", {{"host", "bc"}, {"hostx", "(none)"}});
    EXPECT_EQ(warnings(), 1u);

    click_in_row("host", false, 1);  // the later one
    expect_lookup("the later one deleted", {{"host", "a"}, {"port", "80"}});
    EXPECT_EQ(warnings(), 0u) << "the warning of the first outlived what overrode it";

    if (GetParam() == 0) {  // "Add New" follows the last row: out of view in the large one
        quarn::Box* add = ui_->find_by_text("Add New");
        ASSERT_NE(add, nullptr);
        ui_->click(add);
        build();
        ASSERT_EQ(env().variables.size(), 3u);
        // The new row's cells: a row below those of "port" and "80" (places taken before
        // the frames that follow make the boxes anew).
        quarn::Box* host = ui_->find_by_text("host");
        quarn::Box* port = ui_->find_by_text("port");
        quarn::Box* value = ui_->find_by_text("80");
        ASSERT_TRUE(host && port && value);
        const float below = UiDriver::centre(port)[1] * 2 - UiDriver::centre(host)[1];
        const quarn::Vec2f key_cell{UiDriver::centre(port)[0], below};
        const quarn::Vec2f value_cell{UiDriver::centre(value)[0], below};
        click_at_then_type(key_cell, "new");
        click_at_then_type(value_cell, "n1");
        expect_lookup("a variable added and typed into", {{"new", "n1"}});
    }
    store_writer_flush();
    restart_state();
    open_loaded_store();
    const Environment& stored = *state.records.workspaces[0].environments[0];
    EXPECT_EQ(stored.variables[0].variable, "host");
    EXPECT_EQ(stored.variables[0].value, "a");
    EXPECT_EQ(stored.variables[1].variable, "port");
    if (GetParam() == 0) {
        EXPECT_EQ(stored.variables[2].variable, "new");
    }
}

// A right "overridden" mark stays in every frame after a delete of another variable, also in
// an environment so large that its marks take many frames to read from the start.
TEST_P(EnvironmentEditorEditsTest, AMarkStaysInEveryFrameThroughADelete) {
    env().variables.push_back({1, "host", "a", false});
    env().variables.push_back({2, "host", "b", false});  // overrides the first
    env().variables.push_back({3, "port", "80", false});
    env().variables.push_back({4, "user", "u", false});
    const int fill = GetParam() * 50;  // 100,000: a dozen frames to read
    for (int i = 0; i < fill; ++i)
        env().variables.push_back({100 + i, "fill" + std::to_string(i), "f", false});
    save_workspaces();
    open_environment_tab(env());
    build(3 + fill / 4096);
    ASSERT_EQ(warnings(), 1u);
    for (const char* deleted : {"port", "user"}) {
        SCOPED_TRACE(deleted);
        click_in_row(deleted, false);
        build(1);
        ASSERT_EQ(ui_->find_all_by_text(deleted).size(), 0u) << "not deleted";
        for (int frame = 0; frame < 40; ++frame) {
            build(1);
            ASSERT_EQ(ui_->find_all_by_text(std::string(icon_glyph(ICON::Warning))).size(), 1u)
                << "the mark vanished in frame " << frame << " after the delete";
        }
    }
    expect_lookup("both deleted", {{"host", "b"}, {"port", "(none)"}});
}

}  // namespace
}  // namespace tf::testing
