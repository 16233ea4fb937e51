// The text area that edits a table's rows as bulk text (one "key:value" row a line).
#pragma once

#include <string>
#include <string_view>

namespace tf {

// True when the text changed this frame.
bool draw_bulk_edit_textarea(std::string_view id, std::string* text, std::string_view placeholder);

}  // namespace tf
