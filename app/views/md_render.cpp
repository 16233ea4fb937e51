#include "app/views/md_render.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/actions/app_state.h"
#include "app/logic/md_outline.h"
#include "app/views/views_state.h"
#include "app/widgets/theme.h"
#include "app/widgets/tooltips.h"
#include "base/log.h"
#include "engine/platform/children.h"
#include "engine/text/ui_text.h"
#include "engine/text/ui_text_bidi_line.h"
#include "engine/widgets/ui_widgets.h"

namespace tf {

using namespace quarn;

namespace {

Vec4f role(ThemeColor c) {
    const ThemeRgba v = theme_color(c);
    return {v[0], v[1], v[2], v[3]};
}

// What an End closes, and the styles it pops with it.
enum class Open : std::uint8_t { Box, Heading };

void clickable_behaviour(Box* box, const MdItem& item, std::uint32_t tooltip_id) {
    ui_box_set_hover_cursor(box, CursorKind::HAND);
    const Signal sig = ui_signal_from_box(box);
    if (sig.hovering()) {
        if (!item.detail.empty()) draw_tooltip(item.detail, tooltip_id, box);
    }
    if (sig.clicked()) md_open_url(item.detail);
}

std::uint32_t clickable_id(std::uint32_t id, const MdItem& item) {
    return ui_id_parts(id, "mdlink", item.index, item.detail);
}

// The boxes of one outline being drawn, and what its End items close.
struct MdDraw {
    std::uint32_t id;
    UiSrcLoc loc;
    FontHandle mono;
    std::vector<Open> open;
};

void md_row(const MdDraw& d, BoxSize width) {
    ui_set_next_pref_width(width, d.loc);
    ui_set_next_pref_height(size_children(), d.loc);
    ui_row(0, d.loc);
}

Box* md_column(const MdDraw& d, BoxFlags flags, Vec4f padding) {
    ui_set_next_layout_axis(Axis::Y, d.loc);
    ui_set_next_pref_width(size_pct(1), d.loc);
    ui_set_next_pref_height(size_children(), d.loc);
    ui_set_next_padding(padding, d.loc);
    Box* b = ui_create_box_with_id(flags, 0, d.loc);
    push_parent(b, d.loc);
    return b;
}

// A block that holds the items up to its End: a paragraph, heading, quote or list part.
void md_open_block(MdDraw& d, const MdItem& item) {
    const UiSrcLoc& loc = d.loc;
    switch (item.kind) {
        case MdKind::Paragraph:
            md_row(d, size_pct(1));
            d.open.push_back(Open::Box);
            break;
        case MdKind::Heading:
            ui_push_font_size(static_cast<FontSize>(item.font_size), loc);
            ui_push_font_weight(700, loc);
            ui_push_text_color(role(ThemeColor::Text), loc);
            md_row(d, size_pct(1));
            d.open.push_back(Open::Heading);
            break;
        case MdKind::Quote:
            ui_set_next_background_color(role(ThemeColor::Panel), loc);
            ui_set_next_border_radius(8, loc);
            md_column(d, Flag::DrawBackground, {12, 12, 12, 12});
            d.open.push_back(Open::Box);
            break;
        case MdKind::Item:
            md_column(d, BoxFlags{}, {0, 0, 0, 0});
            d.open.push_back(Open::Box);
            break;
        case MdKind::ItemRow:
            md_row(d, size_pct(1));
            d.open.push_back(Open::Box);
            ui_set_next_text_color(role(ThemeColor::TextSecondary), loc);
            ui_text_with_id(item.text, 0, loc);
            ui_spacer(size_px(8), loc);
            break;
        case MdKind::NestedList:
            md_column(d, BoxFlags{}, {20, 0, 0, 0});
            d.open.push_back(Open::Box);
            break;
        default:
            break;
    }
}

// A fenced or indented code block: its language above the text, on a panel.
void md_code_block(const MdDraw& d, const MdItem& item) {
    const UiSrcLoc& loc = d.loc;
    ui_set_next_background_color(role(ThemeColor::Panel), loc);
    ui_set_next_border_radius(8, loc);
    md_column(d, Flag::DrawBackground, {12, 12, 12, 12});
    if (!item.detail.empty()) {
        ui_set_next_font_size(12, loc);
        ui_set_next_text_color(role(ThemeColor::TextMuted), loc);
        ui_text_with_id(item.detail, 0, loc);
        ui_spacer(size_px(4), loc);
    }
    ui_set_next_font(d.mono, loc);
    ui_set_next_font_size(14, loc);
    ui_set_next_text_color(role(ThemeColor::Text), loc);
    ui_text_with_id(item.text, 0, loc);
    pop_parent();
}

// ---- One line of inline items ------------------------------------------------------------

bool is_inline(MdKind kind) {
    return kind == MdKind::Text || kind == MdKind::Code || kind == MdKind::Link ||
           kind == MdKind::Image;
}

// A piece of a line: bytes of one text, code span or image text, all of one bidi level, and
// the link it sits in (null: none).
struct LinePiece {
    const MdItem* item = nullptr;
    const MdItem* link = nullptr;
    std::size_t offset = 0;  // into the line's text
    std::size_t length = 0;
    std::uint8_t level = 0;
};

// The box of one piece: plain or emphasised text, inline code, or an image's text.
void md_piece(const MdDraw& d, const MdItem& item, std::string_view text, std::uint32_t key) {
    const UiSrcLoc& loc = d.loc;
    switch (item.kind) {
        case MdKind::Text:
            if (item.weight != 0) ui_push_font_weight(item.weight, loc);
            ui_text_with_id(text, 0, loc);
            if (item.weight != 0) ui_pop_font_weight(loc);
            break;
        case MdKind::Code:
            if (item.weight != 0) ui_push_font_weight(item.weight, loc);
            ui_set_next_font(d.mono, loc);
            ui_set_next_font_size(14, loc);
            ui_set_next_background_color(role(ThemeColor::Panel), loc);
            ui_set_next_border_radius(3, loc);
            if (Box* b = ui_text_with_id(text, 0, loc)) b->flags |= Flag::DrawBackground;
            if (item.weight != 0) ui_pop_font_weight(loc);
            break;
        case MdKind::Image: {
            ui_set_next_text_color(role(ThemeColor::TextMuted), loc);
            if (Box* b = ui_text_with_id(text, key, loc)) {
                b->flags |= Flag::MouseClickable;
                clickable_behaviour(b, item, key);
            }
            break;
        }
        default:
            break;
    }
}

// The key of part `part` of a link or image: the first keeps the key of the whole, so that a
// clickable that is not split keeps its key.
std::uint32_t clickable_part_id(const MdDraw& d, const MdItem& item, int part) {
    return part == 0 ? clickable_id(d.id, item) : ui_id_parts(clickable_id(d.id, item), part);
}

// The inline items of one line (a paragraph's, a heading's or a list item's row) from
// outline[first], in visual order: their texts are ordered as one paragraph, split where the
// level changes, and the pieces drawn from left to right; the pieces of a link that stand
// together share one link box. Returns the index of the first item after the line (the End
// of its block).
std::size_t md_line(const MdDraw& d, const std::vector<MdItem>& outline, std::size_t first) {
    // The leaves in logical order, with the link each sits in.
    struct Leaf {
        const MdItem* item;
        const MdItem* link;
        std::size_t offset;
    };
    std::vector<Leaf> leaves;
    std::string line;
    const MdItem* link = nullptr;
    std::size_t i = first;
    for (; i < outline.size(); ++i) {
        const MdItem& item = outline[i];
        if (item.kind == MdKind::End) {
            if (!link) break;  // the block's End
            link = nullptr;
        } else if (item.kind == MdKind::Link) {
            link = &item;
        } else if (is_inline(item.kind)) {
            leaves.push_back({&item, link, line.size()});
            line += item.text;
        } else {
            break;
        }
    }

    // Pieces of one level each.
    std::vector<std::uint8_t> levels;
    const int paragraph_level = ui_text_line_levels(line, levels);
    std::vector<LinePiece> pieces;
    for (const Leaf& leaf : leaves) {
        const std::size_t end = leaf.offset + leaf.item->text.size();
        if (end == leaf.offset) {
            pieces.push_back(
                {leaf.item, leaf.link, leaf.offset, 0, static_cast<std::uint8_t>(paragraph_level)});
            continue;
        }
        for (std::size_t at = leaf.offset; at < end;) {
            std::size_t next = at + 1;
            while (next < end && levels[next] == levels[at]) ++next;
            pieces.push_back({leaf.item, leaf.link, at, next - at, levels[at]});
            at = next;
        }
    }
    std::vector<std::uint8_t> piece_levels;
    piece_levels.reserve(pieces.size());
    for (const LinePiece& p : pieces) piece_levels.push_back(p.level);
    std::vector<int> order;
    ui_text_visual_order(piece_levels, order);

    // Drawn from left to right.
    const UiSrcLoc& loc = d.loc;
    std::unordered_map<const MdItem*, int> parts;  // boxes made so far per link or image
    const MdItem* open_link = nullptr;
    auto close_link = [&] {
        if (!open_link) return;
        pop_parent();
        ui_pop_text_color(loc);
        open_link = nullptr;
    };
    for (const int k : order) {
        const LinePiece& p = pieces[static_cast<std::size_t>(k)];
        if (p.link != open_link) {
            close_link();
            if (p.link) {
                ui_push_text_color(role(ThemeColor::AccentText), loc);
                ui_set_next_layout_axis(Axis::X, loc);
                ui_set_next_pref_width(size_children(), loc);
                ui_set_next_pref_height(size_children(), loc);
                const std::uint32_t key = clickable_part_id(d, *p.link, parts[p.link]++);
                Box* b = ui_create_box_with_id(Flag::MouseClickable, key, loc);
                clickable_behaviour(b, *p.link, key);
                push_parent(b, loc);
                open_link = p.link;
            }
        }
        const std::uint32_t key =
            p.item->kind == MdKind::Image ? clickable_part_id(d, *p.item, parts[p.item]++) : 0;
        md_piece(d, *p.item, std::string_view(line).substr(p.offset, p.length), key);
    }
    close_link();
    return i;
}

// Closes the innermost open block or link, with the styles it pushed.
void md_close(MdDraw& d) {
    if (d.open.empty()) return;
    pop_parent();
    if (d.open.back() == Open::Heading) {
        ui_pop_text_color(d.loc);
        ui_pop_font_weight(d.loc);
        ui_pop_font_size(d.loc);
    }
    d.open.pop_back();
}

}  // namespace

bool md_open_url(std::string_view url) {
    if (!md_url_opens(url)) return false;
    // The browser it starts is the user's: it outlives the program.
    if (quarn::spawn_detached({"xdg-open", std::string(url)}) == 0) {
        logf(LogLevel::Warning, "Could not start xdg-open: %s", std::string(std::strerror(errno)));
        return false;
    }
    return true;
}

void md_render(std::string_view markdown, std::uint32_t id, UiSrcLoc loc) {
    md_render_outline(md_outline(markdown, ui_text_tab_width()), id, loc);
}

const std::vector<MdItem>& md_preview_outline(MdPreviewCache& cache, std::string_view markdown) {
    const int tab_width = ui_text_tab_width();
    if (cache.parses == 0 || cache.tab_width != tab_width || cache.text != markdown) {
        cache.text.assign(markdown);
        cache.tab_width = tab_width;
        cache.outline = md_outline(markdown, tab_width);
        ++cache.parses;
    }
    return cache.outline;
}

void md_render_outline(const std::vector<MdItem>& outline, std::uint32_t id, UiSrcLoc loc) {
    MdDraw d{id, loc, views_state.monospace_font, {}};
    for (std::size_t i = 0; i < outline.size();) {
        const MdItem& item = outline[i];
        if (is_inline(item.kind)) {
            i = md_line(d, outline, i);
            continue;
        }
        ++i;
        switch (item.kind) {
            case MdKind::Spacer:
                ui_spacer(size_px(16), loc);
                break;
            case MdKind::Paragraph:
            case MdKind::Heading:
            case MdKind::Quote:
            case MdKind::Item:
            case MdKind::ItemRow:
            case MdKind::NestedList:
                md_open_block(d, item);
                break;
            case MdKind::CodeBlock:
                md_code_block(d, item);
                break;
            case MdKind::Rule:
                ui_set_next_pref_width(size_pct(1), loc);
                ui_set_next_pref_height(size_px(1), loc);
                ui_set_next_background_color(role(ThemeColor::Border), loc);
                ui_create_box_with_id(Flag::DrawBackground, 0, loc);
                break;
            case MdKind::Text:
            case MdKind::Code:
            case MdKind::Link:
            case MdKind::Image:
                break;  // drawn by md_line
            case MdKind::End:
                md_close(d);
                break;
        }
    }
    // An outline always closes what it opens; this only guards the stacks.
    while (!d.open.empty()) md_close(d);
}

}  // namespace tf
