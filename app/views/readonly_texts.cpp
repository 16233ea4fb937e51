#include "app/views/readonly_texts.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/ui/ui.h"

namespace tf {

using namespace quarn;

namespace {

struct ReadonlyText {
    std::string text;        // the copy (none for a text read in place)
    std::int64_t owner = 0;  // tab serial
    std::uint64_t source_generation = 0;
    // Bumped whenever the text shown is another one, not the last one grown.
    std::uint64_t generation = 0;
    std::uint64_t last_frame = 0;
    std::size_t counted = 0;  // bytes added to the total for this copy
    // A text read in place: where it lay, its length and the sample of its bytes last seen.
    const std::string* place = nullptr;
    std::size_t seen = 0;
    std::size_t sample = 0;
};

struct ReadonlyTexts {
    std::unordered_map<std::uint32_t, ReadonlyText> map;
    std::size_t bytes = 0;
    std::uint64_t trimmed_frame = ~std::uint64_t{0};
};

ReadonlyTexts& texts() {
    static ReadonlyTexts t;
    return t;
}

// Texts up to this size are compared whole every frame: a source whose generation does not
// follow every change (headers replaced after a redirect) still shows its latest text.
constexpr std::size_t COMPARE_WHOLE_BYTES = 4096;

void free_widget_states(std::uint32_t key) {
    response_viewer_free(key);
    ui_state.text_input_states.erase(key);
}

void erase(std::unordered_map<std::uint32_t, ReadonlyText>::iterator it) {
    ReadonlyTexts& t = texts();
    t.bytes -= it->second.counted;
    free_widget_states(it->first);
    t.map.erase(it);
}

// Once per frame: the copies not drawn in this frame or the one before go, oldest first,
// while there are too many or they are too large together.
void trim() {
    ReadonlyTexts& t = texts();
    const std::uint64_t now = ui_state.frame_counter;
    if (t.trimmed_frame == now) return;
    t.trimmed_frame = now;
    if (t.map.size() <= READONLY_TEXTS_KEEP && t.bytes <= READONLY_TEXTS_KEEP_BYTES) return;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> idle;
    for (const auto& [key, e] : t.map) {
        if (e.last_frame + 1 < now) idle.emplace_back(e.last_frame, key);
    }
    std::sort(idle.begin(), idle.end());
    for (const auto& [frame, key] : idle) {
        if (t.map.size() <= READONLY_TEXTS_KEEP && t.bytes <= READONLY_TEXTS_KEEP_BYTES) break;
        erase(t.map.find(key));
    }
}

// Texts up to this size are sampled whole; longer ones by their first and last bytes.
constexpr std::size_t SAMPLE_WHOLE_BYTES = 4096;
constexpr std::size_t SAMPLE_END_BYTES = 64;

// A hash of the first `n` bytes of `text`, which stays the same as long as they do; that of a
// long text changes when its first or its last (n-th and before) bytes do.
std::size_t sample_of(std::string_view text, std::size_t n) {
    const std::hash<std::string_view> hash;
    if (n <= SAMPLE_WHOLE_BYTES) return hash(text.substr(0, n));
    const std::size_t head = hash(text.substr(0, SAMPLE_END_BYTES));
    const std::size_t tail = hash(text.substr(n - SAMPLE_END_BYTES, SAMPLE_END_BYTES));
    return head ^ (tail + 0x9E3779B97F4A7C15ull + (head << 6) + (head >> 2));
}

// The entry of a text read in place: its generation moves on unless the text is the one seen
// last, at the same place, from the same source, as it was or grown at the end.
ReadonlyText& sync_in_place(std::uint32_t key, const std::string& text, ReadonlySource source) {
    trim();
    ReadonlyTexts& t = texts();
    auto [it, created] = t.map.try_emplace(key);
    ReadonlyText& e = it->second;
    const bool same = !created && e.place == &text && e.source_generation == source.generation &&
                      text.size() >= e.seen && sample_of(text, e.seen) == e.sample;
    if (!same) ++e.generation;
    if (!e.text.empty()) std::string().swap(e.text);
    e.place = &text;
    e.seen = text.size();
    e.sample = sample_of(text, e.seen);
    e.source_generation = source.generation;
    e.owner = source.owner;
    e.last_frame = ui_state.frame_counter;
    t.bytes -= e.counted;
    e.counted = 0;
    return e;
}

ReadonlyText& sync(std::uint32_t key, std::string_view text, ReadonlySource source) {
    trim();
    ReadonlyTexts& t = texts();
    auto [it, created] = t.map.try_emplace(key);
    ReadonlyText& e = it->second;
    const bool grown_source = !created && e.source_generation == source.generation &&
                              text.size() >= e.text.size() && text.size() > COMPARE_WHOLE_BYTES;
    if (grown_source) {
        // Same source, only longer: the copy grows the same way, and its viewer extends.
        if (text.size() > e.text.size()) e.text.append(text.substr(e.text.size()));
    } else if (created || e.text != text) {
        e.text.assign(text);
        ++e.generation;
    }
    e.place = nullptr;
    e.source_generation = source.generation;
    e.owner = source.owner;
    e.last_frame = ui_state.frame_counter;
    t.bytes = t.bytes - e.counted + e.text.capacity();
    e.counted = e.text.capacity();
    return e;
}

}  // namespace

ResponseViewerResult draw_readonly_response_viewer_text(std::uint32_t key, const std::string& text,
                                                        ResponseViewerOptions options,
                                                        ReadonlySource source, UiSrcLoc loc) {
    const ReadonlyText& e = sync_in_place(key, text, source);
    options.generation = e.generation;
    options.owner = source.owner;
    options.in_place = true;
    return draw_response_viewer(key, &text, options, loc);
}

TextAreaResult draw_readonly_text(std::uint32_t key, std::string_view text, ReadonlySource source,
                                  UiSrcLoc loc) {
    ReadonlyText& e = sync(key, text, source);
    TextAreaOptions options;
    options.read_only = true;
    options.buffer_version = e.generation;
    return ui_text_area(key, &e.text, options, loc);
}

void readonly_texts_free_owner(std::int64_t owner) {
    if (!owner) return;
    auto& map = texts().map;
    for (auto it = map.begin(); it != map.end();) {
        auto next = std::next(it);
        if (it->second.owner == owner) erase(it);
        it = next;
    }
}

void readonly_texts_free_all() {
    ReadonlyTexts& t = texts();
    for (auto it = t.map.begin(); it != t.map.end();) {
        auto next = std::next(it);
        erase(it);
        it = next;
    }
    t.bytes = 0;
}

std::size_t readonly_texts_count() {
    return texts().map.size();
}

std::size_t readonly_texts_bytes() {
    return texts().bytes;
}

const std::string* readonly_text_find(std::uint32_t key) {
    const auto& map = texts().map;
    const auto it = map.find(key);
    return it == map.end() || it->second.place ? nullptr : &it->second.text;
}

bool readonly_text_kept(std::uint32_t key) {
    return texts().map.count(key) != 0;
}

}  // namespace tf
