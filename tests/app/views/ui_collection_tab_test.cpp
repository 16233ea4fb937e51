// The collection tab in the real frame turn with the real text engine over a real store:
// the description edited, saved and read back, its preview parsed once per text, the
// authorization's type and fields saved, the buffers shared with the request tab.
#include <gtest/gtest.h>

#include "app/actions/app_state.h"
#include "app/actions/creators.h"
#include "app/actions/sidebar_open.h"
#include "app/actions/tabs.h"
#include "app/actions/tree_saves.h"
#include "app/model/i18n.h"
#include "app/shell/frame_loop.h"
#include "app/shell/localization.h"
#include "app/store/repository.h"
#include "app/views/request_auth_tab.h"
#include "app/views/request_editor_state.h"
#include "app/views/ui_collection_tab.h"
#include "app/views/views_state.h"
#include "base/text.h"
#include "engine/testing/ui_test_driver.h"
#include "engine/widgets/ui_floating.h"
#include "tests/support/data_folder.h"

namespace tf::testing {
namespace {

using quarn::Box;
using quarn::Scancode;
using quarn::test::DriverText;
using quarn::test::UiDriver;

// Runs the collection tab through whole frame turns and checks both what is drawn and what reaches
// the records and the store. Input takes effect once build() runs the frames that handle it, so
// click(), focus() and type() build after sending. Records, view state and editor buffers are
// global; tests also write them directly and then build to show them. reloaded_shop() swaps the
// records for what the store holds, so a test calls it last.
class CollectionTabTest : public DataFolderTest {
protected:
    void SetUp() override {
        // The store is opened first because the save and the creation of Shop below need it. Shop
        // is given no parent, so it becomes collection 0 of this workspace, where shop() looks.
        DataFolderTest::SetUp();
        open_loaded_store();
        state.records.workspaces.emplace_back();
        state.records.workspaces.back().id = ulid_generate();
        state.records.active_workspace_index = 0;
        save_workspaces();  // the workspace made here is a stored one
        create_collection("Shop", nullptr);
        ui_ = std::make_unique<UiDriver>(quarn::Vec2f{1000, 700}, DriverText::Real);
    }
    void TearDown() override {
        // The driver goes before the base class takes the data folder down. The language is
        // global, so it is put back even when the German test stops early.
        ui_.reset();
        i18n_use_language(Language::English);
        DataFolderTest::TearDown();
    }
    void build(int n = 2) {
        for (int i = 0; i < n; ++i) {
            quarn::frame_turn(shell_frame_hooks(), quarn::FrameTurnKind::Build);
        }
    }
    Collection& shop() { return *state.records.workspaces[0].collections[0]; }
    Collection& reloaded_shop() {
        // Drops the records in memory and reads them from the store, so a value found afterwards
        // was really written. References from earlier shop() calls are dangling after this.
        restart_state();
        open_loaded_store();
        return *state.records.workspaces[0].collections[0];
    }
    void click(Box* box) {
        ASSERT_NE(box, nullptr);
        ui_->click(box);
        build(3);  // the press, the release (the click), and the frame after it
    }
    void click_text(std::string_view text) { click(ui_->find_by_text(text)); }
    // The box of the text input or text area made with this id text.
    Box* input(std::string_view id_text) const {
        // An input is known by the hash of its id text, so the text given here has to match the
        // view's letter for letter, collection id in decimal included.
        const std::uint32_t key = fnv1a32(id_text);
        return ui_->find_if([key](const Box* b) { return b->text_input_id == key; });
    }
    // Gives the input or area with the id text the keyboard focus, the caret at its end.
    void focus(std::string_view id_text) {
        quarn::ui_focus_text_input(fnv1a32(id_text), false);
        build();
        ui_->key(Scancode::END, {Scancode::LEFT_CTRL});
        build();
    }
    void type(std::string_view text) {
        ui_->type(text);
        build();
    }
    std::string id(const Collection& c) const { return u128_to_decimal(c.id.value); }
    std::unique_ptr<UiDriver> ui_;
};

TEST_F(CollectionTabTest, DescriptionTypedInTheEditorIsSavedAndPreviewed) {
    open_collection_tab(shop());
    build();
    EXPECT_NE(ui_->find_by_text("Shop"), nullptr);
    EXPECT_NE(ui_->find_by_text("Nothing to preview"), nullptr);
    click_text("Edit");
    EXPECT_TRUE(views_state.collection_description_editing);
    focus("coll_desc_editor_" + id(shop()));
    type("# Orders");
    ui_->key(Scancode::ENTER);
    type("Paid *and* shipped.");
    EXPECT_EQ(shop().description, "# Orders\nPaid *and* shipped.");
    // The area is the window less the chrome around it.
    Box* area = input("coll_desc_editor_" + id(shop()));
    ASSERT_NE(area, nullptr);
    // 338 px are taken by what surrounds the area, which leaves 362 of the 700 px window. Adding a
    // row to the tab or resizing one changes this number.
    EXPECT_FLOAT_EQ(area->rect.y1 - area->rect.y0, 700 - 338);

    click_text("Preview");
    // Found without its # mark, the heading was parsed. The run with a leading space is what
    // follows the emphasised word: the line is drawn as separate runs split at the asterisks.
    EXPECT_NE(ui_->find_by_text("Orders"), nullptr);
    EXPECT_NE(ui_->find_by_text(" shipped."), nullptr);
    // Frames of the same text use the outline parsed once.
    const std::uint64_t parses = collection_description_preview().parses;
    build(5);
    EXPECT_EQ(collection_description_preview().parses, parses);
    EXPECT_EQ(reloaded_shop().description, "# Orders\nPaid *and* shipped.");
}

TEST_F(CollectionTabTest, TwoCollectionTabsShareTheModeButNotTheText) {
    create_collection("Billing", nullptr);
    Collection& billing = *state.records.workspaces[0].collections[1];
    shop().description = "shop text";
    billing.description = "billing text";
    open_collection_tab(shop());
    build();
    EXPECT_NE(ui_->find_by_text("shop text"), nullptr);
    // Counted with Shop's text already parsed. build() draws two frames of Billing's tab, yet the
    // count goes up by one: a new text is parsed once, not once a frame.
    const std::uint64_t parses = collection_description_preview().parses;
    open_collection_tab(billing);
    build();
    EXPECT_NE(ui_->find_by_text("billing text"), nullptr);
    EXPECT_EQ(collection_description_preview().parses, parses + 1);
    // Edit is clicked in Billing's tab only. Shop's tab then opens in edit mode too, because the
    // mode is one flag in views_state, while the shared buffer has been refilled with Shop's text.
    click_text("Edit");
    open_collection_tab(shop());
    build();
    EXPECT_TRUE(views_state.collection_description_editing);
    EXPECT_EQ(views_state.collection_description_buffer, "shop text");
    EXPECT_NE(input("coll_desc_editor_" + id(shop())), nullptr);
}

TEST_F(CollectionTabTest, EachCollectionTabKeepsItsOwnScrollPosition) {
    create_collection("Billing", nullptr);
    Collection& billing = *state.records.workspaces[0].collections[1];
    // The blank line after each entry makes it a paragraph of its own: 61 of them are taller than
    // the 700 px window, so the column can scroll.
    auto long_text = [](const std::string& first) {
        std::string text = first + "\n\n";
        for (int i = 0; i < 60; ++i) text += "Line " + std::to_string(i) + "\n\n";
        return text;
    };
    shop().description = long_text("About the shop");
    billing.description = long_text("About billing");
    // The scroll column: the nearest vertically scrolling ancestor of the description.
    auto scroll = [&](std::string_view first_line) -> Box* {
        for (Box* b = ui_->find_by_text(first_line); b; b = b->parent) {
            if (b->flags.has(quarn::Flag::ScrollableY)) return b;
        }
        return nullptr;
    };
    open_collection_tab(shop());
    build();
    Box* shop_area = scroll("About the shop");
    ASSERT_NE(shop_area, nullptr);
    ui_->move_mouse(UiDriver::centre(shop_area));
    build();
    ui_->wheel({0, -5});
    build();
    const float shop_offset = scroll("About the shop")->scroll_offset[1];
    EXPECT_GT(shop_offset, 0);

    open_collection_tab(billing);
    build();
    ASSERT_NE(scroll("About billing"), nullptr);
    // Billing's column starts at the top although Shop's was just scrolled, and Shop's offset
    // comes back exactly: the offset belongs to the collection, not to the place on screen.
    EXPECT_EQ(scroll("About billing")->scroll_offset[1], 0);
    open_collection_tab(shop());
    build();
    EXPECT_EQ(scroll("About the shop")->scroll_offset[1], shop_offset);
}

TEST_F(CollectionTabTest, AuthorizationTypeAndFieldsAreSaved) {
    shop().active_options_tab = CollectionOptionsTab::Authorization;
    open_collection_tab(shop());
    build();
    EXPECT_NE(ui_->find_by_text("No authorization is inherited from a parent collection."),
              nullptr);
    // The type the collection has: the popup closes and nothing is written.
    click_text("Inherit from parent");
    ASSERT_EQ(quarn::ui_state.open_popup_id, AUTH_TYPE_POPUP_ID);
    // The popup hides what lies under it.
    Box* popup = ui_->find_by_text("API Key");
    while (popup && !popup->flags.has(quarn::Flag::FloatingX)) popup = popup->parent;
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->flags.has(quarn::Flag::DrawBackground));
    const int writes = store_changes();
    // The text is on screen twice now, on the selector and in the open popup; the last match is
    // the popup's entry. Choosing the type already set must leave the store's change count where
    // it was.
    click(ui_->find_all_by_text("Inherit from parent").back());
    EXPECT_EQ(quarn::ui_state.open_popup_id, 0u);
    EXPECT_EQ(store_changes(), writes);

    click_text("Inherit from parent");
    click_text("Prefixed Token");
    EXPECT_EQ(shop().auth.type, AuthType::Token);
    focus("auth_bearer_prefix_" + id(shop()));
    type("Key");
    focus("auth_bearer_token_" + id(shop()));
    type("s3cret");
    EXPECT_EQ(shop().auth.bearer_token, "s3cret");

    click_text("Prefixed Token");
    click_text("API Key");
    focus("auth_api_key_key_" + id(shop()));
    type("X-Key");
    click_text("Query Param");
    EXPECT_EQ(shop().auth.api_key_add_to, ApiKeyAddTo::QueryParam);

    const Collection& back = reloaded_shop();
    EXPECT_EQ(back.auth.type, AuthType::ApiKey);
    EXPECT_EQ(back.auth.bearer_prefix, "Key");  // the other types' strings are kept
    EXPECT_EQ(back.auth.bearer_token, "s3cret");
    EXPECT_EQ(back.auth.api_key_key, "X-Key");
    EXPECT_EQ(back.auth.api_key_add_to, ApiKeyAddTo::QueryParam);
}

TEST_F(CollectionTabTest, AFolderInheritsFromTheNearestCollectionWithAType) {
    shop().auth.type = AuthType::Token;
    // Orders goes into Shop and Paid into Orders, both with the default type, which inherits.
    // Paid's search passes Orders, which has no type of its own, and ends at Shop's Token.
    create_collection("Orders", &shop());
    create_collection("Paid", shop().first.get());
    Collection& paid = *shop().first->first;
    paid.active_options_tab = CollectionOptionsTab::Authorization;
    open_collection_tab(paid);
    build();
    EXPECT_NE(ui_->find_by_text("Inherits Prefixed Token authorization from a parent collection."),
              nullptr);
    // NoAuth is a choice of its own, not a missing one: it ends the search at Paid even though
    // Shop above it has a token type.
    paid.auth.type = AuthType::NoAuth;
    build();
    EXPECT_NE(ui_->find_by_text("This request will not send any authorization."), nullptr);
}

TEST_F(CollectionTabTest, AuthBuffersFollowTheRecordShownAcrossTabs) {
    shop().auth.type = AuthType::Basic;
    shop().auth.basic_username = "alice";
    shop().active_options_tab = CollectionOptionsTab::Authorization;
    open_collection_tab(shop());
    build();
    // Both kinds of tab edit through the same buffers, with the user name in slot 0 for Basic.
    // They must be refilled when another record is shown, or one record's name would appear in the
    // other.
    EXPECT_EQ(request_editor.auth_buffers[0], "alice");
    new_request_tab();
    state.active_tab_index = static_cast<std::int64_t>(state.tabs.size()) - 1;
    Request& request = *state.tabs.back().request;
    request.auth.type = AuthType::Basic;
    request.auth.basic_username = "bob";
    request.active_options_tab = RequestOptionsTab::Authorization;
    build();
    EXPECT_EQ(request_editor.auth_buffers[0], "bob");
    open_collection_tab(shop());
    build();
    EXPECT_EQ(request_editor.auth_buffers[0], "alice");
    // An edit in the collection's field reaches the collection, not the request.
    focus("auth_basic_username_" + id(shop()));
    type("2");
    EXPECT_EQ(shop().auth.basic_username, "alice2");
    EXPECT_EQ(request.auth.basic_username, "bob");
    EXPECT_FALSE(request.is_modified);
}

TEST_F(CollectionTabTest, TabLabelsStayEnglishInGerman) {
    init_localization();
    i18n_use_language(Language::German);
    open_collection_tab(shop());
    build();
    EXPECT_NE(ui_->find_by_text("Docs"), nullptr);
    EXPECT_NE(ui_->find_by_text("Authorization"), nullptr);
    EXPECT_NE(ui_->find_by_text(i18n_get("Nothing to preview")), nullptr);
    // Guards the check above: if the key came back untranslated, finding it on screen would prove
    // nothing about the language.
    EXPECT_NE(i18n_get("Nothing to preview"), "Nothing to preview");
}

}  // namespace
}  // namespace tf::testing
