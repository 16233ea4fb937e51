// Buttons: the colours of every state from the theme, padding by size and variant, the
// cursor, the refused sizes, and icon buttons whose icon keeps its colour.
#include "app/widgets/buttons.h"

#include "tests/app/widgets/widget_fixture.h"
#include "tests/support/logs.h"

namespace tf {
namespace {

using quarn::Box;
using quarn::CursorKind;
using quarn::engine;

// The label box inside a button (button > content row > label).
const Box* label_of(const Box* button) {
    // A null button, as a refused size returns, or one without a content row gives null. The tests
    // dereference the result directly, so they call this only for buttons that were drawn.
    return button && button->first ? button->first->first : nullptr;
}

// Runs the disabled button through a hover and a click, then looks at it again. The build lambda
// assigns r anew each time, so r.box and r.clicked describe the latest build.
TEST_F(WidgetTest, DisabledButtonNeverHoversClicksOrChangesTheCursor) {
    ButtonWithBox r;
    auto build = [&] {
        r = draw_button_with_box("Send", ButtonVariant::Primary, ButtonSize::Medium, false);
    };
    frame(build);
    // Stops the test here on a null box, since the following lines dereference it.
    ASSERT_NE(r.box, nullptr);
    hover(r.box, build);
    EXPECT_EQ(engine.cursor_kind, CursorKind::ARROW);
    ui->click(r.box);
    frame(build);
    EXPECT_FALSE(r.clicked);
    // A second frame after the click catches a click that would be reported one build late.
    frame(build);
    EXPECT_FALSE(r.clicked);
    EXPECT_EQ(engine.cursor_kind, CursorKind::ARROW);
    EXPECT_EQ(r.box->background_color, role(ThemeColor::SurfaceDisabled));
    EXPECT_EQ(r.box->border_color, role(ThemeColor::Border));
    EXPECT_EQ(label_of(r.box)->text_color, role(ThemeColor::TextDisabled));
}

TEST_F(WidgetTest, EnabledButtonHoversWithTheHandAndClicks) {
    ButtonWithBox r;
    int clicks = 0;
    auto build = [&] {
        r = draw_button_with_box("Send", ButtonVariant::Primary, ButtonSize::Medium);
        // Each build replaces r, so a click seen in one build would be lost in the next; the sum
        // keeps it. The bool adds 0 or 1.
        clicks += r.clicked;
    };
    frame(build);
    EXPECT_EQ(r.box->background_color, role(ThemeColor::Accent));
    hover(r.box, build);
    EXPECT_EQ(engine.cursor_kind, CursorKind::HAND);
    EXPECT_EQ(r.box->background_color, role(ThemeColor::AccentHover));
    ui->click(r.box);
    frame(build);
    frame(build);
    // Exactly one over all builds: 0 would mean a lost click, 2 a click reported again in the
    // second frame.
    EXPECT_EQ(clicks, 1);
}

// The padding counts on both sides of the content, so the button's width follows from it. Medium
// SecondaryGrey has pad_x 16 and must be 2 * 16 = 32 wider than its content row, while a link with
// pad_x 0 is exactly as wide as its content.
TEST_F(WidgetTest, PaddingBySizeAndNoneForLinks) {
    struct Case {
        ButtonVariant variant;
        ButtonSize size;
        float pad_x, pad_y;
    } cases[] = {
        {ButtonVariant::Primary, ButtonSize::Small, 14, 4},
        {ButtonVariant::SecondaryGrey, ButtonSize::Medium, 16, 10},
        {ButtonVariant::TertiaryColored, ButtonSize::Small, 14, 4},
        {ButtonVariant::LinkGrey, ButtonSize::Small, 0, 0},
        {ButtonVariant::LinkGrey, ButtonSize::Medium, 0, 0},
        {ButtonVariant::LinkColored, ButtonSize::Small, 0, 0},
        {ButtonVariant::LinkColored, ButtonSize::Medium, 0, 0},
    };
    for (const Case& c : cases) {
        // Restarts the fixture for every case, so the hover and cursor of one case don't reach the
        // next. The calls stay balanced with the framework's own SetUp before the test and
        // TearDown after it. r is declared after the restart, so no box pointer is carried across
        // it.
        WidgetTest::TearDown();
        WidgetTest::SetUp();
        ButtonWithBox r;
        auto build = [&] { r = draw_button_with_box("Docs", c.variant, c.size); };
        frame(build);
        ASSERT_NE(r.box, nullptr);
        // A scoped enum has no stream output of its own; the number tells in a failure message
        // which case it was.
        const int variant = static_cast<int>(c.variant);
        EXPECT_EQ(r.box->padding, (quarn::Vec4f{c.pad_x, c.pad_y, c.pad_x, c.pad_y})) << variant;
        const Box* content = r.box->first;
        EXPECT_EQ(r.box->size[0], content->size[0] + 2 * c.pad_x) << variant;
        EXPECT_EQ(label_of(r.box)->font_size, c.size == ButtonSize::Small ? 14 : 16);
        // Only the link rows of the table have pad_x 0, so this picks out the links. They still
        // show the hand when hovered.
        if (c.pad_x == 0) {
            // No background in any state.
            EXPECT_EQ(r.box->background_color, TRANSPARENT_COLOR) << variant;
            hover(r.box, build);
            EXPECT_EQ(r.box->background_color, TRANSPARENT_COLOR) << variant;
            EXPECT_EQ(engine.cursor_kind, CursorKind::HAND);
        }
    }
}

// The same build runs under two themes, so the colours have to be looked up anew in each build.
// The expected values name their theme explicitly and don't depend on which one is active.
TEST_F(WidgetTest, ColoursFollowTheActiveTheme) {
    ButtonWithBox link, secondary;
    auto build = [&] {
        secondary = draw_button_with_box("A", ButtonVariant::SecondaryColored, ButtonSize::Small);
        link = draw_button_with_box("B", ButtonVariant::LinkColored, ButtonSize::Small, false);
    };
    theme_set_active(Theme::Dark);
    frame(build);
    EXPECT_EQ(secondary.box->border_color, theme_color_of(Theme::Dark, ThemeColor::Accent));
    EXPECT_EQ(label_of(secondary.box)->text_color,
              theme_color_of(Theme::Dark, ThemeColor::AccentText));
    // The disabled link text is one fixed colour in every theme.
    EXPECT_EQ(label_of(link.box)->text_color, rgb_color(0xD5D7DA));
    theme_set_active(Theme::Matrix);
    frame(build);
    EXPECT_EQ(secondary.box->border_color, theme_color_of(Theme::Matrix, ThemeColor::Accent));
    EXPECT_EQ(label_of(link.box)->text_color, rgb_color(0xD5D7DA));
    EXPECT_EQ(secondary.box->border_radius, 8);
    EXPECT_EQ(secondary.box->border_thickness, 0.5f);
}

// The button is reached from its icon: the build finds the glyph's box by its text, and the button
// is two parents up, past the content row.
TEST_F(WidgetTest, IconButtonKeepsItsIconColourHoveredAndPressed) {
    Box* box = nullptr;
    auto build = [&] {
        draw_icon_button(ICON::Settings, 20, ButtonVariant::TertiaryGrey, IconButtonSize::Small,
                         "Settings");
        box = ui->find_by_text(icon_glyph(ICON::Settings));
    };
    frame(build);
    ASSERT_NE(box, nullptr);
    const Box* button = box->parent->parent;
    EXPECT_EQ(button->padding, (quarn::Vec4f{10, 10, 10, 10}));
    EXPECT_EQ(box->font_size, 20);
    EXPECT_EQ(box->text_color, role(ThemeColor::TextMuted));
    EXPECT_EQ(button->background_color, TRANSPARENT_COLOR);
    hover(button, build);
    // The hover ran the build again and box was assigned anew, so the button is taken from it
    // again.
    button = box->parent->parent;
    EXPECT_EQ(box->text_color, role(ThemeColor::TextMuted));
    EXPECT_EQ(button->background_color, role(ThemeColor::Panel));
    EXPECT_EQ(engine.cursor_kind, CursorKind::HAND);
    // The mouse button stays down over both frames, so the checks below see the pressed state; the
    // release comes only after them.
    ui->press();
    frame(build);
    frame(build);
    button = box->parent->parent;
    EXPECT_EQ(box->text_color, role(ThemeColor::TextMuted));
    EXPECT_EQ(button->background_color, role(ThemeColor::Panel));
    ui->release();
    frame(build);
}

TEST_F(WidgetTest, UnusedSizesAreRefusedWithAWarning) {
    testing::LogRecorder log;
    ButtonWithBox large;
    // Starts as true, so the check below passes only if the refused call really returned false.
    bool icon_clicked = true;
    frame([&] {
        large = draw_button_with_box("Big", ButtonVariant::Primary, ButtonSize::Large);
        icon_clicked =
            draw_icon_button(ICON::Plus, 16, ButtonVariant::Primary, IconButtonSize::Medium, "Add");
        draw_icon_button(ICON::Close, 16, ButtonVariant::Primary, IconButtonSize::Large, "x");
    });
    EXPECT_EQ(large.box, nullptr);
    EXPECT_FALSE(icon_clicked);
    EXPECT_EQ(ui->find_by_text("Big"), nullptr);
    EXPECT_EQ(ui->find_by_text(icon_glyph(ICON::Plus)), nullptr);
    std::size_t warnings = 0;
    // One warning is expected for each refused call: the Large button, the Medium icon button and
    // the Large icon button. Matching part of the text keeps unrelated warnings out of the count.
    for (const auto& line : log.lines) {
        if (line.level == LogLevel::Warning && line.text.find("is not drawn") != std::string::npos)
            ++warnings;
    }
    EXPECT_EQ(warnings, 3u);
    EXPECT_EQ(log.errors(), 0u);
}

}  // namespace
}  // namespace tf
