// Checkbox, radio button and the check mark of table rows.
#pragma once

#include <string_view>

namespace tf {

// A 20 px box with a check mark while *value is on, and the label's shown text beside it
// (none, and no gap, when the label is only an id part such as "###follow_redirects").
// Keyed by the label's id part. Returns true when it flipped *value this frame.
bool draw_checkbox(bool* value, std::string_view label);

// A 16 px circle, filled while selected, and the label. Returns clicked; the caller moves
// the selection.
bool draw_radio_button(std::string_view label, bool selected);

// A 20 px box holding a check mark when on, empty when off (the enabled column of tables).
void draw_check_indicator(bool on);

}  // namespace tf
