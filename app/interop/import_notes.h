// What a conversion of an imported file notes besides its records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tf {

struct ImportNotes {
    std::vector<std::string> warnings;  // log lines at warning level, in file order
    // File paths taken from the file: never uploaded until the user selects them again.
    std::int64_t inactive_files = 0;
};

// Notes one imported file path of `request_name` (a warning naming it, and the count).
void note_inactive_file(ImportNotes& notes, std::string_view path, std::string_view request_name);

}  // namespace tf
