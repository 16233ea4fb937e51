// Re-indenting a request's JSON or XML body in place (Ctrl+Shift+I in the body editor).
#pragma once

#include "app/model/records.h"

namespace tf {

// Re-indents the body text with the indent unit of the settings (tab_width blanks when
// insert_spaces is on, else one TAB): JSON through prettify_json, XML through prettify_xml.
// Other body types, a blank body, an XML body that prettify_xml refuses and a result equal to
// the current text change nothing; otherwise the text is replaced and the request marked
// edited.
void format_request_body(Request& request);

}  // namespace tf
