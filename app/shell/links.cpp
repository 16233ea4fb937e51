#include "app/shell/links.h"

#include <string>

#include "engine/platform/children.h"

namespace tf {

namespace {

bool link_allowed(std::string_view url) {
    const bool scheme = url.starts_with("https://") || url.starts_with("http://");
    if (!scheme) return false;
    for (const char c : url) {
        // One argument, nothing a receiving program could read as an option or a second word.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

pid_t open_link(std::string_view url) {
    if (!link_allowed(url)) return 0;
    return quarn::spawn_detached({"xdg-open", std::string(url)});
}

}  // namespace tf
