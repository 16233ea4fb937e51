#include "app/actions/tab_body_texts.h"

#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/tabs.h"

namespace tf {

std::shared_ptr<const std::string> tab_body_text(std::int64_t serial, const std::string& text) {
    auto& texts = state.tab_body_texts;
    if (auto it = texts.find(serial); it != texts.end() && *it->second == text) return it->second;
    // Closed tabs' texts go as soon as another is made.
    std::erase_if(texts, [](const auto& entry) { return find_tab_by_serial(entry.first) < 0; });
    std::shared_ptr<const std::string> made = shared_text_copy(text);
    if (serial != 0 && find_tab_by_serial(serial) >= 0) texts[serial] = made;
    return made;
}

std::shared_ptr<const RequestCopy> tab_request_copy(std::int64_t serial, const Request& r) {
    return request_copy(r, tab_body_text(serial, r.body.text));
}

std::int64_t tab_serial_of(const Request& r) {
    for (const TabItem& tab : state.tabs) {
        if (tab.kind == TabKind::Request && tab.request.get() == &r) return tab.serial;
    }
    return 0;
}

}  // namespace tf
