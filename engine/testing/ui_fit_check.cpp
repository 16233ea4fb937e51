/*
 * Walks the laid-out box tree, parents before children, and tests the boxes that draw text for
 * being cut. Exempt boxes drop out first; the rest are compared with their own inner width, then
 * sideways with clipping ancestors and the window, then vertically with the window, so one label
 * can yield several entries. The entries point into the tree and must be read before a later build
 * replaces it.
 */
#include "engine/testing/ui_fit_check.h"

#include <cstdio>

namespace quarn::test {

namespace {

constexpr float SLACK = 0.5f;  // layout rounds rects to whole pixels

// The flags are set here but not cleared, so the caller starts them at false. They count only when
// the result is false, because an early return leaves the climb to the root unfinished.
bool hidden_or_exempt(const Box* box, bool* in_scroll_x, bool* in_scroll_y) {
    for (const Box* a = box; a; a = a->parent) {
        if (a->text_input_id != 0) return true;
        if (a != box && a->flags.has(Flag::ClipToBounds) &&
            (a->rect.x1 - a->rect.x0 <= 0 || a->rect.y1 - a->rect.y0 <= 0)) {
            return true;  // a hidden tooltip builds its content into a box of no size
        }
        if (a != box && a->flags.has(Flag::ScrollableX)) *in_scroll_x = true;
        if (a != box && a->flags.has(Flag::ScrollableY)) *in_scroll_y = true;
    }
    return false;
}

std::string px(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v));
    return text;
}

void check(UiDriver& ui, const Box* box, std::vector<CutLabel>& out) {
    if (!box->flags.has(Flag::DrawText) || box->display_string.empty()) return;
    bool scroll_x = false, scroll_y = false;
    if (hidden_or_exempt(box, &scroll_x, &scroll_y)) return;
    const Rect& r = box->rect;
    auto cut = [&](std::string why) {
        out.push_back({box, std::string(box->display_string), std::move(why)});
    };
    // Its own width.
    const bool may_shrink = box->pref_size[0].strictness < 1;
    if (!may_shrink && !box->flags.has(Flag::TextWrap) && !box->flags.has(Flag::DisableTextTrunc)) {
        const float inner = (r.x1 - r.x0) - box->padding[0] - box->padding[2];
        // This asks the engine behind the counter, so the check's own measuring does not show up
        // in text_calls().
        const float text =
            ui.text_engine().measure(box->display_string, box->font_size, box->font_weight,
                                     box->line_height_mult, ui_font_slot_of(box->font))[0];
        // With a box 100 px wide and side paddings of 8 each, inner is 84; a text of 90 is
        // reported as 6.0 px too wide, one of 84.5 passes.
        if (text > inner + SLACK) cut("wider than its box by " + px(text - inner) + " px");
    }
    // Clipping ancestors up to the first scrolling one, and the window.
    if (!scroll_x) {
        for (const Box* a = box->parent; a; a = a->parent) {
            if (a->flags.has(Flag::ScrollableX)) break;
            if (!a->flags.has(Flag::ClipToBounds)) continue;
            if (r.x0 < a->rect.x0 - SLACK || r.x1 > a->rect.x1 + SLACK) {
                cut("reaches past a clipping box (" + px(r.x0) + ".." + px(r.x1) + " in " +
                    px(a->rect.x0) + ".." + px(a->rect.x1) + ")");
                // One clipping box is enough, the nearest one the label leaves; the window test
                // below still runs.
                break;
            }
        }
        const float w = ui_state.window_size[0];
        if (r.x0 < -SLACK || r.x1 > w + SLACK) cut("past the window's side (x1 " + px(r.x1) + ")");
    }
    if (!scroll_y) {
        const float h = ui_state.window_size[1];
        if (r.y0 < -SLACK || r.y1 > h + SLACK)
            cut("past the window's bottom (y1 " + px(r.y1) + ")");
    }
}

void walk(UiDriver& ui, const Box* box, std::vector<CutLabel>& out) {
    check(ui, box, out);
    for (const Box* c = box->first; c; c = c->next) walk(ui, c, out);
}

}  // namespace

std::vector<CutLabel> find_cut_labels(UiDriver& ui) {
    std::vector<CutLabel> out;
    if (ui.root()) walk(ui, ui.root(), out);
    return out;
}

std::string describe(const std::vector<CutLabel>& cut) {
    std::string text;
    for (const CutLabel& c : cut) {
        // At most the first 60 bytes of the text are shown.
        text += "  \"" + c.text.substr(0, 60) + "\": " + c.why + "\n";
    }
    return text;
}

}  // namespace quarn::test
