// The body of a collection tab: a header with the collection's name, the tabs "Docs" and
// "Authorization", and below them the collection's markdown description (edited or
// previewed) or its authorization. Every edit is written into the collection and the
// workspaces are saved at once.
#pragma once

#include "app/model/records.h"
#include "app/views/md_render.h"

namespace tf {

void draw_collection_main_area(Collection& collection);

// Makes the description buffer hold the collection's description: reloaded when another
// collection is shown, and when the record changed elsewhere (edits copy the buffer into the
// record at once, so otherwise they never differ).
void sync_desc_builder(const Collection& collection);

// The preview's parsed description, kept until the text changes.
const MdPreviewCache& collection_description_preview();

}  // namespace tf
