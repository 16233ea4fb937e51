// The Docs tab of a request tab: its Markdown description in an editor or as a preview.
#pragma once

#include "app/model/records.h"

namespace tf {

// Makes the editor's description buffer hold the request's description. Edits copy the
// buffer into the record at once, so they differ only after the record changed elsewhere
// (another request shown, a reopened request whose edits were discarded): the record wins.
void sync_desc_builder(const Request& request);

void draw_request_description_tab(Request& request);

}  // namespace tf
