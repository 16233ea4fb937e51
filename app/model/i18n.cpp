/*
 * Keeps the installed catalogues and looks texts up in the active one. Installing fills a
 * mutex-guarded store by language; selecting a language reads its slot and publishes the pointer
 * atomically; a lookup follows only that pointer and takes no lock. Selecting takes the slot as it
 * stands, so a catalogue installed afterwards shows only once its language is selected again.
 */
#include "app/model/i18n.h"

#include <atomic>
#include <cctype>
#include <mutex>

namespace tf {
namespace {

std::atomic<const Catalogue*> g_active{nullptr};

// Catalogues stay alive until exit: a thread may still hold a text of a replaced one.
struct CatalogueStore {
    std::mutex lock;
    std::vector<std::unique_ptr<Catalogue>> kept;
    const Catalogue* by_language[LANGUAGE_COUNT] = {};
};

CatalogueStore& store() {
    static CatalogueStore s;
    return s;
}

// An enumeration can carry any value of its underlying type, and the value becomes an index into
// `by_language`.
bool language_in_range(Language language) {
    auto i = static_cast<std::int64_t>(language);
    return i >= 0 && i < LANGUAGE_COUNT;
}

}  // namespace

void i18n_install_catalogue(Language language, std::unique_ptr<Catalogue> catalogue) {
    if (!language_in_range(language)) return;
    CatalogueStore& s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    const Catalogue* raw = catalogue.get();
    // `raw` was taken before this move. A null catalogue empties the slot below, while the one it
    // replaces stays in `kept`.
    if (catalogue) s.kept.push_back(std::move(catalogue));
    s.by_language[static_cast<std::int64_t>(language)] = raw;
}

const Catalogue* language_catalogue(Language language) {
    if (!language_in_range(language)) return nullptr;
    CatalogueStore& s = store();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.by_language[static_cast<std::int64_t>(language)];
}

void i18n_use_language(Language language) {
    // Release: a thread that sees the new pointer also sees the catalogue's entries.
    g_active.store(language_catalogue(language), std::memory_order_release);
}

std::string_view i18n_get(std::string_view english) {
    const Catalogue* catalogue = g_active.load(std::memory_order_acquire);
    if (!catalogue) return english;
    auto it = catalogue->entries.find(english);
    return it == catalogue->entries.end() ? english : std::string_view(it->second);
}

// The results are views into `text` and live no longer than it does. "%-5.2f at 100%%" gives
// "%-5.2f" and "%%"; a lone '%' at the end gives "%".
std::vector<std::string_view> i18n_placeholders(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            ++i;
            continue;
        }
        std::size_t start = i++;
        while (i < text.size() && std::string_view("-+ #0").find(text[i]) != std::string_view::npos)
            ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i < text.size() && text[i] == '.') {
            ++i;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        }
        if (i < text.size()) ++i;  // the conversion itself ('%' for "%%")
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

}  // namespace tf
