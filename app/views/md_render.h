// The markdown preview: draws a description's outline (md_outline.h) as boxes in the current
// parent column: blocks stacked, inline items side by side in rows. Links and images open in
// the default browser when clicked, http and https addresses only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/logic/md_outline.h"

#include "engine/ui/ui.h"

namespace tf {

// Draws `markdown` into the current parent (a column). `id` tells the link rows of different
// previews apart; each link's key also holds its number, so repeated addresses stay distinct.
void md_render(std::string_view markdown, std::uint32_t id, quarn::UiSrcLoc loc = {});
// The same from an outline made before.
void md_render_outline(const std::vector<MdItem>& outline, std::uint32_t id,
                       quarn::UiSrcLoc loc = {});

// A preview's outline kept across frames: parsed again only when its text (or the text
// engine's tab width, which the outline's expanded TABs depend on) changes.
struct MdPreviewCache {
    std::string text;
    int tab_width = 0;
    std::vector<MdItem> outline;
    std::uint64_t parses = 0;  // how often the text was parsed
};
const std::vector<MdItem>& md_preview_outline(MdPreviewCache& cache, std::string_view markdown);

// Opens an http or https address in the default browser: "xdg-open" started with the address
// as its only argument (no shell), in a session of its own so that the browser outlives the
// program, and reaped when it ends. Any other address is ignored.
// Returns whether it was started.
bool md_open_url(std::string_view url);

}  // namespace tf
