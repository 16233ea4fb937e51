// Texts shown read-only, per UI key. A header value is copied, so that the text area drawing
// it has a buffer that stays put while the source moves or grows, and so that an unchanged
// text is not indexed again. The data of an expanded event is not copied (it may be hundreds
// of megabytes): its viewer reads the event's own bytes where they lie, and the entry only
// tells the viewer when the event it is given is another text than the one it indexed.
//
// The entries belong to an owner (the request tab, by its serial) and go with it; besides, the
// entries not drawn in the current frame are bounded in number and copied bytes, least
// recently drawn first out (their widgets' states with them), so that expanding many events
// or opening many responses does not keep them all until shutdown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/views/ui_response_viewer.h"
#include "engine/widgets/ui_text_area.h"

namespace tf {

// Where a text comes from: the owner it is freed with, and the generation of the source
// (Response.generation for a header value, Response.events_generation for an event). While
// the generation stays the same the source only grows: a copy with the source's length is
// equal to it, and a longer source is appended to the copy.
struct ReadonlySource {
    std::int64_t owner = 0;  // tab serial
    std::uint64_t generation = 0;
};

// The body viewer over `text` itself, read where it lies (style the next box first, as for
// draw_response_viewer); `options.generation`, `options.owner` and `options.in_place` are the
// entry's own. `text` must stay at its address while it is drawn under this key and `source`;
// between frames it may grow, or be replaced by another text (the event it held completed or
// went): the entry compares the bytes it saw with a sample of them (all of a short text, the
// first and the last bytes of a long one) and, when they differ, has the viewer index it anew.
ResponseViewerResult draw_readonly_response_viewer_text(std::uint32_t key, const std::string& text,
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

// Entries not drawn in the current frame beyond these are freed, least recently drawn first.
inline constexpr std::size_t READONLY_TEXTS_KEEP = 64;
inline constexpr std::size_t READONLY_TEXTS_KEEP_BYTES = 64u << 20;

// Entries, and the bytes of their copies.
std::size_t readonly_texts_count();
std::size_t readonly_texts_bytes();
// The key's copy, or nullptr (also for an event's entry, which holds none).
const std::string* readonly_text_find(std::uint32_t key);
// Whether the key has an entry.
bool readonly_text_kept(std::uint32_t key);

}  // namespace tf
