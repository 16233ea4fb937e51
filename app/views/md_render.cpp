#include "app/views/md_render.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

#include "app/logic/md_outline.h"
#include "app/model/app_state.h"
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
    const Signal sig = ui_signal_from_box(box);
    if (sig.hovering()) {
        engine.cursor_kind = CursorKind::HAND;
        if (!item.detail.empty()) draw_tooltip(item.detail, tooltip_id, box);
    }
    if (sig.clicked()) md_open_url(item.detail);
}

std::uint32_t clickable_id(std::uint32_t id, const MdItem& item) {
    return ui_id_from(id, "mdlink_" + std::to_string(item.index) + "_" + item.detail);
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
    const FontHandle mono = state.shell.monospace_font;
    std::vector<Open> open;
    auto row = [&](BoxSize width) {
        ui_set_next_pref_width(width, loc);
        ui_set_next_pref_height(size_children(), loc);
        ui_row(0, loc);
    };
    auto column = [&](BoxFlags flags, Vec4f padding) {
        ui_set_next_layout_axis(Axis::Y, loc);
        ui_set_next_pref_width(size_pct(1), loc);
        ui_set_next_pref_height(size_children(), loc);
        ui_set_next_padding(padding, loc);
        Box* b = ui_create_box_with_id(flags, 0, loc);
        push_parent(b, loc);
        return b;
    };
    auto text = [&](std::string_view s, std::int16_t weight) {
        if (weight != 0) ui_push_font_weight(weight, loc);
        ui_text_with_id(s, 0, loc);
        if (weight != 0) ui_pop_font_weight(loc);
    };
    for (const MdItem& item : outline) {
        switch (item.kind) {
            case MdKind::Spacer:
                ui_spacer(size_px(16), loc);
                break;
            case MdKind::Paragraph:
                row(size_pct(1));
                open.push_back(Open::Box);
                break;
            case MdKind::Heading:
                ui_push_font_size(static_cast<FontSize>(item.font_size), loc);
                ui_push_font_weight(700, loc);
                ui_push_text_color(role(ThemeColor::Text), loc);
                row(size_pct(1));
                open.push_back(Open::Heading);
                break;
            case MdKind::Quote: {
                ui_set_next_background_color(role(ThemeColor::Panel), loc);
                ui_set_next_border_radius(8, loc);
                column(Flag::DrawBackground, {12, 12, 12, 12});
                open.push_back(Open::Box);
                break;
            }
            case MdKind::CodeBlock: {
                ui_set_next_background_color(role(ThemeColor::Panel), loc);
                ui_set_next_border_radius(8, loc);
                column(Flag::DrawBackground, {12, 12, 12, 12});
                if (!item.detail.empty()) {
                    ui_set_next_font_size(12, loc);
                    ui_set_next_text_color(role(ThemeColor::TextMuted), loc);
                    ui_text_with_id(item.detail, 0, loc);
                    ui_spacer(size_px(4), loc);
                }
                ui_set_next_font(mono, loc);
                ui_set_next_font_size(14, loc);
                ui_set_next_text_color(role(ThemeColor::Text), loc);
                ui_text_with_id(item.text, 0, loc);
                pop_parent();
                break;
            }
            case MdKind::Rule:
                ui_set_next_pref_width(size_pct(1), loc);
                ui_set_next_pref_height(size_px(1), loc);
                ui_set_next_background_color(role(ThemeColor::Border), loc);
                ui_create_box_with_id(Flag::DrawBackground, 0, loc);
                break;
            case MdKind::Item:
                column(BoxFlags{}, {0, 0, 0, 0});
                open.push_back(Open::Box);
                break;
            case MdKind::ItemRow:
                row(size_pct(1));
                open.push_back(Open::Box);
                ui_set_next_text_color(role(ThemeColor::TextSecondary), loc);
                ui_text_with_id(item.text, 0, loc);
                ui_spacer(size_px(8), loc);
                break;
            case MdKind::NestedList:
                column(BoxFlags{}, {20, 0, 0, 0});
                open.push_back(Open::Box);
                break;
            case MdKind::Text:
                text(item.text, item.weight);
                break;
            case MdKind::Code:
                if (item.weight != 0) ui_push_font_weight(item.weight, loc);
                ui_set_next_font(mono, loc);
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
                Box* b = ui_create_box_with_id(Flag::MouseClickable, clickable_id(id, item), loc);
                clickable_behaviour(b, item, clickable_id(id, item));
                push_parent(b, loc);
                open.push_back(Open::Link);
                break;
            }
            case MdKind::Image: {
                ui_set_next_text_color(role(ThemeColor::TextMuted), loc);
                Box* b = ui_text_with_id(item.text, clickable_id(id, item), loc);
                if (b) {
                    b->flags |= Flag::MouseClickable;
                    clickable_behaviour(b, item, clickable_id(id, item));
                }
                break;
            }
            case MdKind::End:
                if (open.empty()) break;
                pop_parent();
                if (open.back() == Open::Heading) {
                    ui_pop_text_color(loc);
                    ui_pop_font_weight(loc);
                    ui_pop_font_size(loc);
                } else if (open.back() == Open::Link) {
                    ui_pop_text_color(loc);
                }
                open.pop_back();
                break;
        }
    }
    // An outline always closes what it opens; this only guards the stacks.
    while (!open.empty()) {
        pop_parent();
        if (open.back() == Open::Heading) {
            ui_pop_text_color(loc);
            ui_pop_font_weight(loc);
            ui_pop_font_size(loc);
        } else if (open.back() == Open::Link) {
            ui_pop_text_color(loc);
        }
        open.pop_back();
    }
}

}  // namespace tf
