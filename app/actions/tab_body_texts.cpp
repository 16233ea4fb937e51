// Sections: room made ready by a thread; what is known of a tab's body; the steps.
#include "app/actions/tab_body_texts.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "app/actions/app_state.h"
#include "app/actions/content_saves.h"
#include "app/actions/session_schedule.h"
#include "app/actions/tabs.h"
#include "app/model/hash.h"
#include "base/background_release.h"
#include "base/large_pages.h"
#include "base/worker_thread.h"

namespace tf {

// ---- Room made ready by a thread ---------------------------------------------------------

// Set by the thread, then the main thread's once `done`.
struct BodyRoom {
    std::mutex mutex;
    bool done = false;     // under `mutex`
    std::string text;      // empty, its room taken and every page of it written once
    std::size_t want = 0;  // the room asked for
};

namespace {

constexpr const char* ROOM_THREAD_NAME = "body-room";
// Nothing waits for it but the next save, seconds away.
constexpr int ROOM_NICENESS_STEP = 10;

// The thread is detached: when the steps no longer want the room, its last holder (this
// thread, or the releasing thread) frees it; the frame never waits for it.
std::shared_ptr<BodyRoom> order_room(std::size_t capacity) {
    auto room = std::make_shared<BodyRoom>();
    room->want = capacity;
    std::thread([room] {
        thread_give_way(ROOM_THREAD_NAME, ROOM_NICENESS_STEP);
        std::string text;
        reserve_in_large_pages(text, room->want);
        // Written once here, so that the copy made into it on the frame meets no fresh page.
        text.resize(room->want);
        text.clear();
        std::lock_guard lock(room->mutex);
        room->text = std::move(text);
        room->done = true;
    }).detach();
    return room;
}

// The room's text once the thread is done with it; nothing before.
std::optional<std::string> take_room(BodyRoom& room) {
    std::lock_guard lock(room.mutex);
    if (!room.done) return std::nullopt;
    return std::move(room.text);
}

// Lets go of a large text without freeing it on the frame.
void release_text(std::string& text) {
    const std::uint64_t bytes = text.capacity();
    release_in_background_value(std::exchange(text, std::string()), bytes);
}

void drop_room(std::shared_ptr<BodyRoom>& room) {
    if (!room) return;
    if (std::optional<std::string> text = take_room(*room)) release_text(*text);
    room.reset();
}

// ---- What is known of a tab's body -------------------------------------------------------

bool large(const Request& r) {
    return r.body.text.size() >= MODIFIED_CHECK_IN_STEPS_FROM;
}

// Whether the entry's text is the body of `r` without comparing them: only for a large body,
// which no edit changed since (every edit of a tab's request is told and its editor's edits are
// counted, and every write of its body outside the editor gives it a new version).
bool known_equal(const TabBodyText& t, const Request& r) {
    return large(r) && t.text && !t.edited && t.version == r.body.text_version &&
           t.editor_edits == r.body.editor_edits && t.size == r.body.text.size() &&
           t.text->size() == t.size;
}

TabBodyText* entry_of(std::int64_t serial) {
    auto it = state.tab_body_texts.find(serial);
    return it == state.tab_body_texts.end() ? nullptr : &it->second;
}

using Check = SessionState::ModifiedCheck;

Check* check_of(std::int64_t serial) {
    for (Check& c : state.session.modified_checks) {
        if (c.serial == serial) return &c;
    }
    return nullptr;
}

void end_steps_of(std::int64_t serial);

}  // namespace

std::shared_ptr<const std::string> tab_body_text(std::int64_t serial, const Request& r) {
    auto& texts = state.tab_body_texts;
    // Steps under way for it end now: what they compared or copied is not done twice.
    if (serial != 0) end_steps_of(serial);
    if (TabBodyText* t = entry_of(serial)) {
        if (known_equal(*t, r)) return t->text;
        if (t->text && *t->text == r.body.text) {
            tab_body_text_set(serial, t->text, r);
            return t->text;
        }
    }
    // Closed tabs' texts go as soon as another is made.
    std::erase_if(texts, [](const auto& entry) { return find_tab_by_serial(entry.first) < 0; });
    std::shared_ptr<const std::string> made = shared_text_copy(r.body.text);
    if (serial != 0 && find_tab_by_serial(serial) >= 0) tab_body_text_set(serial, made, r);
    return made;
}

namespace {

void release_form_values(SharedFormValues& values) {
    for (std::shared_ptr<const std::string>& v : values) {
        const std::uint64_t bytes = v ? v->capacity() : 0;
        release_in_background_value(std::exchange(v, nullptr), bytes);
    }
    values.clear();
}

}  // namespace

SharedFormValues tab_form_values(std::int64_t serial, const Request& r) {
    if (!has_large_form_value(r.body)) return {};
    if (TabBodyText* t = entry_of(serial);
        t && t->form_values_known && shared_form_values_fit(t->form_values, r.body))
        return t->form_values;
    SharedFormValues made = shared_form_values(r.body);
    if (serial != 0 && find_tab_by_serial(serial) >= 0) tab_form_values_set(serial, made, r);
    return made;
}

void tab_form_values_set(std::int64_t serial, SharedFormValues values, const Request& r) {
    if (serial == 0 || !shared_form_values_fit(values, r.body)) return;
    TabBodyText& t = state.tab_body_texts[serial];
    release_form_values(t.form_values);
    t.form_values = std::move(values);
    t.form_values_known = true;
}

std::shared_ptr<const RequestCopy> tab_request_copy(std::int64_t serial, const Request& r) {
    return request_copy(r, tab_body_text(serial, r), tab_form_values(serial, r));
}

std::int64_t tab_serial_of(const Request& r) {
    for (const TabItem& tab : state.tabs) {
        if (tab.kind == TabKind::Request && tab.request.get() == &r) return tab.serial;
    }
    return 0;
}

void tab_body_text_set(std::int64_t serial, std::shared_ptr<const std::string> text,
                       const Request& r, std::optional<u128> hash) {
    if (serial == 0 || !text) return;
    TabBodyText& t = state.tab_body_texts[serial];
    t.text = std::move(text);
    t.edited = false;
    t.version = r.body.text_version;
    t.editor_edits = r.body.editor_edits;
    t.size = r.body.text.size();
    t.hash = hash;
    t.frame = hash ? hash_request_without_body_bytes(r) : 0;
}

std::optional<u128> tab_body_known_hash(std::int64_t serial, const Request& r) {
    const TabBodyText* t = entry_of(serial);
    if (!t || !t->hash || !known_equal(*t, r) || check_of(serial)) return std::nullopt;
    if (hash_request_without_body_bytes(r) != t->frame) return std::nullopt;
    return t->hash;
}

// ---- The steps ---------------------------------------------------------------------------

std::size_t tab_body_room_for(std::size_t size) {
    return size + std::max<std::size_t>(std::size_t(64) << 10, size / 128);
}

namespace {

// The steps from the start, for the body as it is now. The room a copy was being made in is
// kept: its pages are already written.
void restart(Check& c, const Request& r) {
    c.hash.start(r);
    c.frame = hash_request_without_body_bytes(r);
    c.size = r.body.text.size();
    c.begun = false;
    c.base.reset();
    c.compared = 0;
    c.differs = false;
    c.copy.clear();
}

void stop(Check& c) {
    release_text(c.copy);
    drop_room(c.room);
}

// Whether `c.copy` has room for the whole body: the thread's room once it is ready, or (`now`:
// a step that cannot wait) room taken here.
bool room_ready(Check& c, bool now) {
    if (c.copy.capacity() >= c.size) return true;
    if (c.room) {
        if (std::optional<std::string> text = take_room(*c.room)) {
            c.room.reset();
            if (text->capacity() >= c.size) {
                release_text(c.copy);
                c.copy = std::move(*text);
                return true;
            }
            release_text(*text);  // the body grew past it meanwhile
        }
    }
    if (now) {
        drop_room(c.room);
        release_text(c.copy);
        reserve_in_large_pages(c.copy, tab_body_room_for(c.size));
        return true;
    }
    if (!c.room) c.room = order_room(tab_body_room_for(c.size));
    return false;
}

// One step of `c` over the body of `r`: at most `budget` bytes compared or copied and as many
// hashed. True once the steps have ended.
bool step(Check& c, Request& r, std::size_t budget) {
    const std::string& body = r.body.text;
    // A body whose length changed without an edit being told is taken from its start again.
    if (body.size() != c.size) restart(c, r);
    if (!c.begun) {
        c.begun = true;
        if (const TabBodyText* t = entry_of(c.serial)) c.base = t->text;
        c.differs = !c.base || c.base->size() != c.size;
    }
    if (!c.differs) {
        const std::size_t n = std::min(budget, c.size - c.compared);
        if (n > 0 && std::memcmp(c.base->data() + c.compared, body.data() + c.compared, n) != 0)
            c.differs = true;
        else
            c.compared += n;
    }
    if (c.differs && room_ready(c, budget == SIZE_MAX)) {
        const std::size_t at = c.copy.size();
        c.copy.append(body, at, std::min(budget, c.size - at));
    }
    c.hash.advance(r, budget);
    if (!c.hash.done() || (c.differs ? c.copy.size() < c.size : c.compared < c.size)) return false;
    // Something but the body changed meanwhile without an edit being told: from the start.
    if (hash_request_without_body_bytes(r) != c.frame) {
        restart(c, r);
        return false;
    }
    std::shared_ptr<const std::string> text =
        c.differs ? std::make_shared<const std::string>(std::exchange(c.copy, std::string()))
                  : std::move(c.base);
    c.base.reset();
    // A body back as it was saved or loaded is no longer modified.
    if (c.edit)
        r.is_modified = c.hash.value() != r.modification_hash || request_content_unsaved(r.id);
    tab_body_text_set(c.serial, std::move(text), r, c.hash.value());
    return true;
}

// Takes `c` a step further (`budget` SIZE_MAX: to its end); true when it is over (ended, or
// its tab closed).
bool advance(Check& c, std::size_t budget) {
    Request* r = request_of_tab(c.serial);
    if (!r || !large(*r)) {
        stop(c);
        return true;
    }
    // At once, a step restarts at most once (something changed before it).
    for (int i = 0; i < (budget == SIZE_MAX ? 3 : 1); ++i) {
        if (step(c, *r, budget)) {
            stop(c);
            return true;
        }
    }
    return false;
}

void end_steps_of(std::int64_t serial) {
    auto& checks = state.session.modified_checks;
    std::erase_if(checks,
                  [serial](Check& c) { return c.serial == serial && advance(c, SIZE_MAX); });
}

}  // namespace

void tab_body_edited(std::int64_t serial, Request& r) {
    if (TabBodyText* t = entry_of(serial)) {
        t->edited = true;
        t->form_values_known = false;
    }
    if (serial == 0) return;
    auto& checks = state.session.modified_checks;
    Check* c = check_of(serial);
    if (!large(r)) {
        if (c) {
            stop(*c);
            std::erase_if(checks, [serial](const Check& x) { return x.serial == serial; });
        }
        return;
    }
    if (!c) {
        checks.emplace_back();
        c = &checks.back();
        c->serial = serial;
    }
    restart(*c, r);
    c->edit = true;
}

void tab_body_steps_advance(std::size_t budget) {
    auto& checks = state.session.modified_checks;
    std::erase_if(checks, [budget](Check& c) { return advance(c, budget); });
    if (!checks.empty()) session_clock_wake_at(session_clock_now());
}

void tab_body_steps_finish() {
    tab_body_steps_advance(SIZE_MAX);
}

bool tab_body_steps_under_way() {
    return !state.session.modified_checks.empty();
}

bool tab_bodies_ready() {
    bool ready = true;
    for (const TabItem& tab : state.tabs) {
        if (tab.kind != TabKind::Request || !tab.request || tab.request->content_loading) continue;
        const Request& r = *tab.request;
        if (!large(r)) continue;
        if (check_of(tab.serial)) {
            ready = false;
            continue;
        }
        if (tab_body_known_hash(tab.serial, r)) continue;
        // Known only in part (a copy without its hash, say): found out in steps, as after an
        // edit; the mark stays as it is.
        ready = false;
        auto& checks = state.session.modified_checks;
        checks.emplace_back();
        checks.back().serial = tab.serial;
        restart(checks.back(), r);
        checks.back().edit = false;
    }
    if (!ready) session_clock_wake_at(session_clock_now());
    return ready;
}

}  // namespace tf
