// Checkboxes, radio buttons and the check indicator: what they show for a label, how they
// are keyed, and that a click flips the caller's value.
#include "app/widgets/toggles.h"

#include <string>
#include <string_view>
#include <vector>

#include "app/widgets/text_input.h"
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
    EXPECT_EQ(box->border_color, control_accent_color());
    EXPECT_EQ(box->border_thickness, 1.0f);
    ASSERT_NE(box->first, nullptr);
    EXPECT_EQ(box->first->display_string, icon_glyph(ICON::Check));
    EXPECT_EQ(box->first->text_color, control_mark_color());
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
    EXPECT_EQ(json->background_color, control_accent_color());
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
    EXPECT_EQ(json->border_thickness, CONTROL_RING_THICKNESS);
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

TEST_F(WidgetTest, EveryControlsOutlineAndStateMarkStandAtThreeToOneInEveryThemeOnEveryGround) {
    // Each control, off and on, on each ground it stands on: what shows where it is (its
    // outline against the ground and against its own inside) and what shows its state (a
    // check mark against the box's fill, a selected radio button's dot against its ring).
    // A straight outline is drawn a whole pixel wide, a round one two: thinner, the drawn
    // pixels are blends fainter than the colour measured here.
    const ThemeColor grounds[] = {ThemeColor::Background, ThemeColor::Surface, ThemeColor::Panel};
    struct Seen {
        std::string name;
        const Box* outline;  // the box whose border is the control's outline
        const Box* mark;     // the state mark, a text or a box; nullptr for none
        bool round;
    };
    for (int t = 0; t < THEME_COUNT; ++t) {
        const auto theme = static_cast<Theme>(t);
        theme_set_active(theme);
        for (ThemeColor ground : grounds) {
            SCOPED_TRACE(std::string(enum_name(theme)) + " on role " +
                         std::to_string(static_cast<int>(ground)));
            bool off = false, on = true;
            std::string empty, filled = "value";
            const std::uint32_t focused_id = quarn::ui_id("focused_input");
            quarn::ui_state.text_focus_id = focused_id;
            frame([&] {
                quarn::ui_set_next_pref_width(quarn::size_px(300));
                quarn::ui_set_next_background_color(role(ground));
                quarn::ui_set_next_flags(quarn::Flag::DrawBackground);
                quarn::ui_column();
                draw_checkbox(&off, "Off box");
                draw_checkbox(&on, "On box");
                draw_radio_button("Off radio", false);
                draw_radio_button("On radio", true);
                quarn::ui_set_next_pref_width(quarn::size_px(200));
                draw_text_input(quarn::ui_id("empty_input"), &empty, {.placeholder = "Key"});
                quarn::ui_set_next_pref_width(quarn::size_px(200));
                draw_text_input(focused_id, &filled, {});
                quarn::pop_parent();
            });
            std::vector<Seen> seen;
            for (const char* label : {"Off box", "On box", "Off radio", "On radio"}) {
                const Box* control = ui->find_by_text(label)->parent->first;
                const bool radio = std::string_view(label).ends_with("radio");
                const bool is_on = std::string_view(label).starts_with("On");
                // A checked box's mark is its check; a selected radio button's is the dot
                // inside its ring, the control's own fill.
                const Box* mark = is_on ? (radio ? control : control->first) : nullptr;
                seen.push_back({label, control, mark, radio});
            }
            const Box* empty_frame = ui->find_by_text("Key")->parent;
            while (empty_frame && !empty_frame->flags.has(quarn::Flag::DrawBorder))
                empty_frame = empty_frame->parent;
            const Box* focused_frame = ui->find_by_text("value")->parent;
            while (focused_frame && !focused_frame->flags.has(quarn::Flag::DrawBorder))
                focused_frame = focused_frame->parent;
            seen.push_back({"empty input", empty_frame, nullptr, false});
            seen.push_back({"focused input", focused_frame, nullptr, false});
            for (const Seen& s : seen) {
                ASSERT_NE(s.outline, nullptr) << s.name;
                EXPECT_TRUE(s.outline->flags.has(quarn::Flag::DrawBorder)) << s.name;
                EXPECT_GE(s.outline->border_thickness,
                          s.round ? CONTROL_RING_THICKNESS : CONTROL_OUTLINE_THICKNESS)
                    << s.name;
                // A selected radio button's outline is its dot: the ring is the dot's ground.
                if (s.name != "On radio") {
                    EXPECT_GE(wcag_contrast(s.outline->border_color, role(ground)), 3.0) << s.name;
                    EXPECT_GE(wcag_contrast(s.outline->border_color, s.outline->background_color),
                              3.0)
                        << s.name;
                }
                if (!s.mark) continue;
                const auto& mark_colour =
                    s.mark == s.outline ? s.mark->background_color : s.mark->text_color;
                const auto& mark_ground =
                    s.mark == s.outline ? s.outline->border_color : s.outline->background_color;
                EXPECT_GE(wcag_contrast(mark_colour, mark_ground), 3.0) << s.name << "'s mark";
            }
            EXPECT_EQ(focused_frame->border_color, control_accent_color());
        }
    }
    theme_set_active(Theme::Light);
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
