// The text area that edits a table's rows as bulk text (one "key:value" row a line).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tf {

// True when the text changed this frame. `version` changes whenever the text was written
// from elsewhere (the rows), so that the editor takes it afresh.
bool draw_bulk_edit_textarea(std::string_view id, std::string* text, std::string_view placeholder,
                             std::uint64_t version);

}  // namespace tf
