// Copies of texts shown read-only (header values, the data of expanded events), kept per UI
// key so that the widget drawing them has a buffer that stays put while the source moves or
// grows, and so that an unchanged text is not indexed again.
//
// The copies belong to an owner (the request tab, by its serial) and go with it; besides, the
// copies not drawn in the current frame are bounded in number and bytes, least recently
// drawn first out, so that expanding many events or opening many responses does not keep
// every copy until shutdown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/views/ui_response_viewer.h"
#include "engine/widgets/ui_text_area.h"

namespace tf {

// Where a copied text comes from: the owner it is freed with, and the generation of the
// source (Response.generation). While the generation stays the same the source only grows,
// so an equal length means an equal text and a longer one is appended to the copy.
struct ReadonlySource {
    std::int64_t owner = 0;  // tab serial
    std::uint64_t generation = 0;
};

// The body viewer over the key's copy of `text` (style the next box first, as for
// draw_response_viewer); `options.generation` and `options.owner` are the copy's own.
ResponseViewerResult draw_readonly_response_viewer_text(std::uint32_t key, std::string_view text,
                                                        ResponseViewerOptions options,
                                                        ReadonlySource source,
                                                        quarn::UiSrcLoc loc = {});

// The multi-line text area, read-only, over the key's copy of `text`.
quarn::TextAreaResult draw_readonly_text(std::uint32_t key, std::string_view text,
                                         ReadonlySource source, quarn::UiSrcLoc loc = {});

// Frees the copies of `owner` (its tab closed), with the viewer and text-area states drawn
// over them.
void readonly_texts_free_owner(std::int64_t owner);
// Shutdown: every copy.
void readonly_texts_free_all();

// Copies not drawn in the current frame beyond these are freed, least recently drawn first.
inline constexpr std::size_t READONLY_TEXTS_KEEP = 64;
inline constexpr std::size_t READONLY_TEXTS_KEEP_BYTES = 64u << 20;

std::size_t readonly_texts_count();
std::size_t readonly_texts_bytes();
// The key's copy, or nullptr.
const std::string* readonly_text_find(std::uint32_t key);

}  // namespace tf
