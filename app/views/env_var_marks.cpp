/*
 * Finds the {{name}} placeholders of a text, looks each one up in the selected environment and
 * turns the result into colours, a label and a tooltip text. Text areas get lists of spans and
 * infos to draw with, while single-line inputs get one floating box per placeholder, placed by
 * measuring the text before it. Both ways share the same lookup and the same tooltip. The
 * environment is fetched anew on each call, so a change of selection shows at the next draw. One
 * file-wide flag, held by LiteralTexts, switches off the marks of single-line inputs.
 */
#include "app/views/env_var_marks.h"

#include <fmt/format.h>

#include "app/actions/app_state.h"
#include "app/http/variables.h"
#include "app/model/i18n.h"
#include "app/model/lifecycle.h"
#include "app/views/views_state.h"
#include "app/widgets/theme.h"
#include "base/text.h"
#include "engine/widgets/ui_floating.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

// True while a LiteralTexts lives. Only draw_env_var_highlights reads it, so
// build_env_var_highlights marks text areas regardless.
bool g_literal_texts = false;

// The edge of a mark whose variable is not defined.
constexpr std::uint32_t UNRESOLVED_EDGE = 0xF04438;
// About 0.35: the chips lie over the text of their input, which has to show through.
constexpr float MARK_FILL_ALPHA = 90.0f / 255.0f;

struct MarkColors {
    Vec4f fill;
    Vec4f edge;
};

// The alpha of the theme's fill is replaced, so both kinds of mark let the same share of the text
// through whatever the theme gives. The edge keeps its colour as it is.
MarkColors mark_colors(bool resolved) {
    Vec4f fill = theme_color(resolved ? ThemeColor::AccentSubtle : ThemeColor::ErrorBackground);
    fill[3] = MARK_FILL_ALPHA;
    return {fill, resolved ? theme_color(ThemeColor::Accent) : rgb_color(UNRESOLVED_EDGE)};
}

// The environment placeholders resolve against, and whether one is selected at all.
struct MarkEnvironment {
    const Environment* env = nullptr;
    bool selected = false;
};

// The environment is null both without an active workspace and without a selection in it; describe
// gives the same explanation for the two.
MarkEnvironment mark_environment() {
    const Workspace* ws = active_workspace();
    const Environment* env = ws ? selected_environment(*ws) : nullptr;
    return {env, env != nullptr};
}

EnvVarHighlightInfo describe(const Placeholder& p, const MarkEnvironment& me) {
    EnvVarHighlightInfo info;
    // In a fmt format string a doubled brace stands for one literal brace. The five on each side
    // are two literal braces and one of the replacement field, so the name "host" gives
    // "{{host}}".
    info.label = fmt::format("{{{{{}}}}}", p.name);
    // An empty name is not looked up and counts as undefined.
    const std::optional<std::string_view> value =
        p.name.empty() ? std::nullopt : lookup_environment_variable(p.name, me.env);
    if (value) {
        info.resolved = true;
        // Copied, because the info outlives this call in the caller's list and a view owns
        // nothing.
        info.text = std::string(*value);
    } else {
        info.text = std::string(me.selected ? i18n_get("Not set in this environment")
                                            : i18n_get("No environment selected"));
    }
    return info;
}

}  // namespace

FontHandle editor_mono_font() {
    // Handle 4 is the embedded monospace font wherever the start-up did not say otherwise.
    return views_state.monospace_font > 0 ? static_cast<FontHandle>(views_state.monospace_font)
                                          : FontHandle{4};
}

void build_env_var_highlights(std::string_view slice, std::int64_t base,
                              std::vector<TextAreaHighlight>& spans,
                              std::vector<EnvVarHighlightInfo>& infos) {
    spans.clear();
    infos.clear();
    // The lists are already empty here, so a slice without placeholders leaves no marks of an
    // earlier text. The search also spares such a slice the environment lookup.
    if (slice.find("{{") == std::string_view::npos) return;
    const MarkEnvironment me = mark_environment();
    std::size_t from = 0;
    while (std::optional<Placeholder> p = next_placeholder(slice, from)) {
        EnvVarHighlightInfo info = describe(*p, me);
        const MarkColors c = mark_colors(info.resolved);
        // Offsets in the slice are moved to the whole text: with base 1000, a placeholder from 5
        // to 13 gets the span 1005 to 1013.
        spans.push_back({base + static_cast<std::int64_t>(p->start),
                         base + static_cast<std::int64_t>(p->end), c.fill, c.edge});
        infos.push_back(std::move(info));
        from = p->end;
    }
}

// The earlier value is kept so that these objects can nest: the inner one's destructor puts back
// true, and only the outermost puts back false.
LiteralTexts::LiteralTexts() : outer_(g_literal_texts) {
    g_literal_texts = true;
}

LiteralTexts::~LiteralTexts() {
    g_literal_texts = outer_;
}

void draw_env_var_highlights(Box* text_box, std::string_view text, std::string_view id,
                             std::size_t base) {
    if (g_literal_texts) return;
    if (!text_box || text.size() < 2 || text.find("{{") == std::string_view::npos) return;
    const MarkEnvironment me = mark_environment();
    UiTextEngine* te = ui_text_engine();
    // The chips become children of the text box, so their x counts inside it. The early returns
    // stand above this line, which keeps the push and the pop at the end paired.
    push_parent(text_box);
    const int slot = ui_font_slot_of(text_box->font);
    std::size_t from = 0;
    while (std::optional<Placeholder> p = next_placeholder(text, from)) {
        const EnvVarHighlightInfo info = describe(*p, me);
        float x0 = 0, x1 = 0;
        if (te) {
            // Each edge is the width of the text up to it: in "a{{b}}" the chip runs from the
            // width of "a" to the width of the whole. Without a text engine both edges stay 0.
            x0 = te->measure_exact(text.substr(0, p->start), text_box->font_size,
                                   text_box->font_weight, 1, slot)[0];
            x1 = te->measure_exact(text.substr(0, p->end), text_box->font_size,
                                   text_box->font_weight, 1, slot)[0];
        }
        // The offset in the whole text tells apart two marks of the same name, and it stays the
        // same when the input lays out another part of its text.
        draw_input_highlight_chip(x0, x1, info.resolved, info.label, info.text,
                                  fmt::format("env_var_hl_{}_{}", id, base + p->start));
        from = p->end;
    }
    pop_parent();
}

void draw_input_highlight_chip(float x0, float x1, bool resolved, std::string_view label,
                               std::string_view text, std::string_view chip_id) {
    const MarkColors c = mark_colors(resolved);
    // Two pixels wider on each side than the glyphs, so that the border never covers them.
    ui_set_next_fixed_x(x0 - 2);
    ui_set_next_fixed_y(0);
    // With x0 = 30 and x1 = 80 the box starts at 28 and is 54 wide, so it ends at 82. Equal edges
    // still give a box 5 wide.
    ui_set_next_pref_width(size_px(std::max(x1 - x0, 1.0f) + 4));
    ui_set_next_pref_height(size_pct(1.0f));
    ui_set_next_background_color(c.fill);
    ui_set_next_border_color(c.edge);
    ui_set_next_border_thickness(1);
    ui_set_next_border_radius(4);
    ui_set_next_layout_axis(Axis::X);
    Box* chip = ui_create_box_with_id(Flag::DrawBackground | Flag::DrawBorder |
                                          Flag::MouseHoverable | Flag::FloatingX | Flag::FloatingY,
                                      fnv1a32(fmt::format("{}_chip", chip_id)));
    // The chip leaves the mouse to the input: it is hovered when it was the topmost box under
    // the pointer in the last layout.
    if (hover_target_at_point(ui_state.mouse_position) == chip->key) {
        draw_highlight_tooltip(resolved, label, text, chip,
                               fnv1a32(fmt::format("{}_tip", chip_id)));
    }
}

void draw_highlight_tooltip(bool resolved, std::string_view label, std::string_view text,
                            Box* anchor, std::uint32_t key) {
    ui_set_next_background_color(theme_color(ThemeColor::Panel));
    ui_set_next_border_color(mark_colors(resolved).edge);
    ui_set_next_border_thickness(1);
    ui_set_next_border_radius(6);
    ui_set_next_padding({10, 8, 10, 8});
    ui_set_next_flags(Flag::DrawBorder);
    Box* tip = ui_tooltip(key, anchor);
    // Without a tip there is nothing to fill, and neither of the two pops below may run.
    if (!tip) return;
    ui_set_next_pref_width(size_children());
    ui_set_next_pref_height(size_children());
    ui_column();
    ui_set_next_font(editor_mono_font());
    ui_set_next_text_color(theme_color(resolved ? ThemeColor::AccentText : ThemeColor::Error));
    ui_text_sized(label, 12);
    ui_spacer(size_px(4));
    ui_set_next_text_color(theme_color(resolved ? ThemeColor::Text : ThemeColor::TextSecondary));
    ui_text_sized(text, 14);
    // The first pop closes the column, the second the tooltip's own box.
    pop_parent();
    pop_parent();
}

}  // namespace tf
