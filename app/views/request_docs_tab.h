// The Docs tab of a request tab: its Markdown description in an editor or as a preview.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/model/records.h"
#include "engine/widgets/ui_text_area.h"

namespace tf {

// The names one owner's description boxes are keyed by.
struct DescriptionKeys {
    const char* edit_button;     // "###desc_edit"
    const char* preview_button;  // "###desc_preview"
    const char* editor;          // prefix of the text area's id, before the owner's id
    const char* card;            // prefix of the preview card's id
    const char* preview;         // prefix of the rendered preview's id
};

// The Edit and Preview buttons and, below them, the description's editor (editor_height px
// high) or its preview card; `preview` renders a non-empty text under the given id. Returns the
// editor's result while editing.
std::optional<quarn::TextAreaResult> draw_description_docs(
    const DescriptionKeys& keys, const std::string& owner_id, bool* editing, std::string* buffer,
    float editor_height, const std::function<void(const std::string&, std::uint32_t)>& preview);

// Makes the editor's description buffer hold the request's description. Edits copy the
// buffer into the record at once, so they differ only after the record changed elsewhere
// (another request shown, a reopened request whose edits were discarded): the record wins.
void sync_desc_builder(const Request& request);

void draw_request_description_tab(Request& request);

}  // namespace tf
