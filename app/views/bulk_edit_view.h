// The text area that edits a table's rows as bulk text (one "key:value" row a line).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {
struct Box;
}

namespace tf {

struct BulkEditArea {
    bool changed = false;  // the text changed this frame
    const quarn::Box* box = nullptr;
    // The part of the area, from its bottom, that holds the text's last line while the area
    // shows the end of its text.
    float last_line_room = 0;
};

// `version` changes whenever the text was written from elsewhere (the rows), so that the
// editor takes it afresh.
BulkEditArea draw_bulk_edit_textarea(std::string_view id, std::string* text,
                                     std::string_view placeholder, std::uint64_t version);
// The area `id` shows the text's last line when it is next drawn: a row added at the end of
// the rows while their bulk text is edited.
void bulk_edit_show_last_row(std::string_view id);

}  // namespace tf
