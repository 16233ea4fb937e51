#include "app/views/md_render.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

#include "app/actions/app_state.h"
#include "app/logic/md_outline.h"
#include "app/views/views_state.h"
#include "app/widgets/theme.h"
#include "app/widgets/tooltips.h"
#include "base/log.h"
#include "engine/text/ui_text.h"
#include "engine/widgets/ui_widgets.h"

extern char** environ;

namespace tf {

using namespace quarn;

namespace {

Vec4f role(ThemeColor c) {
    const ThemeRgba v = theme_color(c);
    return {v[0], v[1], v[2], v[3]};
}

// What an End closes, and the styles it pops with it.
enum class Open : std::uint8_t { Box, Heading, Link };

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

// Text within a block: plain or emphasised text, inline code, a link (which holds the items up
// to its End) or an image's alternative text.
void md_inline(MdDraw& d, const MdItem& item) {
    const UiSrcLoc& loc = d.loc;
    switch (item.kind) {
        case MdKind::Text:
            if (item.weight != 0) ui_push_font_weight(item.weight, loc);
            ui_text_with_id(item.text, 0, loc);
            if (item.weight != 0) ui_pop_font_weight(loc);
            break;
        case MdKind::Code:
            if (item.weight != 0) ui_push_font_weight(item.weight, loc);
            ui_set_next_font(d.mono, loc);
            ui_set_next_font_size(14, loc);
            ui_set_next_background_color(role(ThemeColor::Panel), loc);
            ui_set_next_border_radius(3, loc);
            {
                Box* b = ui_text_with_id(item.text, 0, loc);
                if (b) b->flags |= Flag::DrawBackground;
            }
            if (item.weight != 0) ui_pop_font_weight(loc);
            break;
        case MdKind::Link: {
            ui_push_text_color(role(ThemeColor::AccentText), loc);
            ui_set_next_layout_axis(Axis::X, loc);
            ui_set_next_pref_width(size_children(), loc);
            ui_set_next_pref_height(size_children(), loc);
            Box* b = ui_create_box_with_id(Flag::MouseClickable, clickable_id(d.id, item), loc);
            clickable_behaviour(b, item, clickable_id(d.id, item));
            push_parent(b, loc);
            d.open.push_back(Open::Link);
            break;
        }
        case MdKind::Image: {
            ui_set_next_text_color(role(ThemeColor::TextMuted), loc);
            Box* b = ui_text_with_id(item.text, clickable_id(d.id, item), loc);
            if (b) {
                b->flags |= Flag::MouseClickable;
                clickable_behaviour(b, item, clickable_id(d.id, item));
            }
            break;
        }
        default:
            break;
    }
}

// Closes the innermost open block or link, with the styles it pushed.
void md_close(MdDraw& d) {
    if (d.open.empty()) return;
    pop_parent();
    if (d.open.back() == Open::Heading) {
        ui_pop_text_color(d.loc);
        ui_pop_font_weight(d.loc);
        ui_pop_font_size(d.loc);
    } else if (d.open.back() == Open::Link) {
        ui_pop_text_color(d.loc);
    }
    d.open.pop_back();
}

}  // namespace

bool md_open_url(std::string_view url) {
    if (!md_url_opens(url)) return false;
    const std::string arg(url);
    char program[] = "xdg-open";
    std::vector<char*> argv{program, const_cast<char*>(arg.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        logf(LogLevel::Warning, "Could not start xdg-open: %s", std::string(std::strerror(rc)));
        return false;
    }
    // xdg-open hands the address to the browser and ends; nothing waits for it but its reaper.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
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
    for (const MdItem& item : outline) {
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
                md_inline(d, item);
                break;
            case MdKind::End:
                md_close(d);
                break;
        }
    }
    // An outline always closes what it opens; this only guards the stacks.
    while (!d.open.empty()) md_close(d);
}

}  // namespace tf
