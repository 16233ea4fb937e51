// Re-indenting a request's JSON or XML body in place (Ctrl+Shift+I in the body editor).
//
// The body of an open tab from 1 MiB on is re-indented on a thread of its own (tens of
// megabytes take longer than a frame): the tab shows its body as it was until the result is
// in, and takes it on the first frame after (a job of app/actions/jobs). A body changed meanwhile
// keeps the change: the result is dropped, and the user told so; one for a tab closed
// meanwhile is dropped too. At the quit the row of Format in JOB_KINDS (app/actions/jobs.h)
// takes the work over: the formatting threads run nicer than the quitting one, which the
// system may refuse to raise again, so a JSON body's re-indent under way stops within a
// megabyte and the quitting thread makes it again at its own priority (an XML body's is
// waited for).
#pragma once

#include <cstdint>

#include "app/model/records.h"

namespace tf {

// Re-indents the body text with the indent unit of the settings (tab_width blanks when
// insert_spaces is on, else one TAB): JSON through prettify_json, XML through prettify_xml.
// Other body types, a blank body, an XML body that prettify_xml refuses and a result equal to
// the current text change nothing; otherwise the text is replaced, with room to type into,
// and the request marked edited.
void format_request_body(Request& request);

// Whether a body is being re-indented off the frame.
bool format_body_pending();
// Whether the body of tab `serial` is (the body editor shows it).
bool format_body_running(std::int64_t serial);
// Tests: waits for every re-indent under way, on its own thread, and gives its tab the result.
void format_body_finish();

}  // namespace tf
