// Checkboxes, radio buttons and the check indicator: what they show for a label, how they
// are keyed, and that a click flips the caller's value.
#include "app/widgets/toggles.h"

#include "base/text.h"
#include "engine/widgets/ui_widgets.h"
#include "tests/app/widgets/widget_fixture.h"
#include "tests/support/wcag_contrast.h"

namespace tf {
namespace {

using quarn::Box;
using test::wcag_contrast;

const Box* last_child(const Box* b) {
    return b ? b->last : nullptr;
}

TEST_F(WidgetTest, CheckboxLabelOfOnlyAnIdShowsNothingAndIsKeyedByTheWholeString) {
    struct Case {
        const char* label;
        const char* shown;       // nullptr: no text and no spacer
        const char* same_id_as;  // a label with the same id part
    } cases[] = {
        {"###follow_redirects", nullptr, "Follow redirects###follow_redirects"},
        {"Follow redirects", "Follow redirects", "Follow redirects"},
        {"Verify###tls", "Verify", "Check###tls"},
    };
    for (const Case& c : cases) {
        bool value = false;
        const Box* row = nullptr;
        std::string label = c.label;
        auto build = [&] {
            quarn::ui_set_next_pref_width(quarn::size_children());
            quarn::ui_column();
            draw_checkbox(&value, label);
            row = quarn::ui_top_parent()->last;
            quarn::pop_parent();
        };
        frame(build);
        ASSERT_NE(row, nullptr) << c.label;
        const std::uint32_t key = row->key;
        if (!c.shown) {
            EXPECT_EQ(row->child_count, 1) << c.label;  // the box alone
            EXPECT_EQ(row->size[0], 20) << c.label;
        } else {
            ASSERT_EQ(row->child_count, 3) << c.label;
            EXPECT_EQ(row->first->next->size[0], 10) << c.label;
            EXPECT_EQ(last_child(row)->display_string, c.shown) << c.label;
            EXPECT_EQ(last_child(row)->text_color, role(ThemeColor::TextSecondary));
            EXPECT_EQ(last_child(row)->font_size, 14);
        }
        label = c.same_id_as;
        frame(build);
        EXPECT_EQ(row->key, key) << c.label;
        label = std::string(c.label) + "x";
        frame(build);
        EXPECT_NE(row->key, key) << c.label;
    }
}

TEST_F(WidgetTest, CheckboxClickFlipsTheValueAndShowsTheCheck) {
    bool value = false;
    int toggles = 0;
    const Box* row = nullptr;
    auto build = [&] {
        toggles += draw_checkbox(&value, "Send cookies");
        row = ui->find_by_text("Send cookies")->parent;
    };
    frame(build);
    const Box* box = row->first;
    EXPECT_EQ(box->background_color, role(ThemeColor::Surface));
    EXPECT_EQ(box->border_color, control_outline_color());
    EXPECT_EQ(box->first, nullptr);
    ui->click(ui->find_by_text("Send cookies"));
    frame(build);
    EXPECT_TRUE(value);
    EXPECT_EQ(toggles, 1);
    frame(build);
    box = row->first;
    EXPECT_EQ(box->background_color, role(ThemeColor::AccentSubtle));
    EXPECT_EQ(box->border_color, role(ThemeColor::Accent));
    ASSERT_NE(box->first, nullptr);
    EXPECT_EQ(box->first->display_string, icon_glyph(ICON::Check));
    EXPECT_EQ(box->first->text_color, role(ThemeColor::AccentText));
    EXPECT_EQ(quarn::engine.cursor_kind, quarn::CursorKind::HAND);
    ui->click(box);  // the box is part of the row
    frame(build);
    EXPECT_FALSE(value);
    EXPECT_EQ(toggles, 2);
}

TEST_F(WidgetTest, RadioButtonReportsClicksAndLeavesTheSelectionToTheCaller) {
    int selected = 0;
    const char* labels[] = {"JSON", "XML"};
    auto build = [&] {
        for (int i = 0; i < 2; ++i) {
            if (draw_radio_button(labels[i], selected == i)) selected = i;
        }
    };
    frame(build);
    const Box* json = ui->find_by_text("JSON")->parent->first;
    EXPECT_EQ(json->background_color, role(ThemeColor::Accent));
    EXPECT_EQ(json->border_color, role(ThemeColor::AccentSubtle));
    EXPECT_EQ(json->border_thickness, 4);
    EXPECT_EQ(json->size[0], 16);
    ui->click(ui->find_by_text("XML"));
    frame(build);
    EXPECT_EQ(selected, 1);
    frame(build);
    json = ui->find_by_text("JSON")->parent->first;
    EXPECT_EQ(json->background_color, role(ThemeColor::Surface));
    EXPECT_EQ(json->border_color, control_outline_color());
    EXPECT_EQ(json->border_thickness, 1.0f);
}

TEST_F(WidgetTest, AnOffControlsOutlineStandsAtThreeToOneInEveryThemeOnEveryGround) {
    // The backgrounds controls stand on: the request tab's, a dialog's or a table cell's, the
    // sidebar's and a table header's.
    const ThemeColor grounds[] = {ThemeColor::Background, ThemeColor::Surface, ThemeColor::Panel};
    for (int t = 0; t < THEME_COUNT; ++t) {
        const auto theme = static_cast<Theme>(t);
        theme_set_active(theme);
        for (ThemeColor ground : grounds) {
            SCOPED_TRACE(std::string(enum_name(theme)) + " on role " +
                         std::to_string(static_cast<int>(ground)));
            bool value = false;
            frame([&] {
                quarn::ui_set_next_pref_width(quarn::size_children());
                quarn::ui_set_next_background_color(role(ground));
                quarn::ui_set_next_flags(quarn::Flag::DrawBackground);
                quarn::ui_column();
                draw_checkbox(&value, "Send cookies");
                draw_radio_button("JSON", false);
                quarn::pop_parent();
            });
            for (const char* label : {"Send cookies", "JSON"}) {
                const Box* outline = ui->find_by_text(label)->parent->first;
                // What the outline stands on: the nearest box that paints a background.
                const Box* under = outline->parent;
                while (under && !under->flags.has(quarn::Flag::DrawBackground))
                    under = under->parent;
                ASSERT_NE(under, nullptr) << label;
                EXPECT_TRUE(outline->flags.has(quarn::Flag::DrawBorder)) << label;
                EXPECT_GE(outline->border_thickness, 1.0f) << label;
                EXPECT_GE(wcag_contrast(outline->border_color, under->background_color), 3.0)
                    << label;
                // Its own inside is a ground too: the outline stands against it as well.
                EXPECT_GE(wcag_contrast(outline->border_color, outline->background_color), 3.0)
                    << label;
            }
        }
    }
}

TEST_F(WidgetTest, CheckIndicatorHoldsTheCheckOnlyWhenOn) {
    frame([&] {
        draw_check_indicator(true);
        draw_check_indicator(false);
    });
    const Box* on = ui->find_by_text(icon_glyph(ICON::Check));
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(on->font_size, 20);
    EXPECT_EQ(on->parent->size, (quarn::Vec2f{20, 20}));
    const Box* off = on->parent->next;
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->first, nullptr);
    EXPECT_EQ(off->size, (quarn::Vec2f{20, 20}));
}

}  // namespace
}  // namespace tf
