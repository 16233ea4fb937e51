// The multipart form body's table: enabled check, field name, value (a text, or the files of
// a File row), the part's content type, a Text/File switch and a delete button per row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/model/records.h"

namespace tf {

// Draws the table (header row shown) and removes a row whose delete button was clicked
// after it is drawn.
void draw_multipart_body(Request& request, std::string_view table_id);

// Opens the file chooser for several files and appends what was picked to the row's paths.
void multipart_pick_files(Request& request, std::size_t row);

// The file name of a path: the text after its last '/' or '\'.
std::string_view path_file_name(std::string_view path);

}  // namespace tf
