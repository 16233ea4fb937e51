#include "app/actions/content_saves.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/save_retry.h"
#include "app/actions/session_schedule.h"
#include "app/actions/store_writer.h"
#include "app/actions/tab_body_texts.h"
#include "app/actions/tree_saves.h"
#include "app/model/hash.h"
#include "app/model/lifecycle.h"
#include "app/model/record_json.h"
#include "base/background_release.h"
#include "base/log.h"

namespace tf {

namespace {

std::vector<WaitingContents>& blocks() {
    return state.save_retry.contents_waiting;
}

// Calls `f` on every document that waits, oldest first.
template <class F>
void each_waiting(F f) {
    for (WaitingContents& b : blocks()) {
        for (WaitingContent& d : b.list) f(d);
    }
}

// Looked up by id, not by a walk of the list: a duplicate of a large collection notes one
// document for each of its 200,000 requests, each after looking for its source.
WaitingContent* waiting_of(Ulid id, WaitingContents** block = nullptr) {
    for (WaitingContents& b : blocks()) {
        if (const auto it = b.at.find(id); it != b.at.end()) {
            if (block) *block = &b;
            return &b.list[it->second];
        }
    }
    return nullptr;
}

// A newer document of a request replaces the one that waits; it is handed over anew.
void wait_with(ContentWrite write) {
    WaitingContents* in = nullptr;
    if (WaitingContent* d = waiting_of(write.id, &in)) {
        d->write = std::move(write);
        d->serial = 0;
        in->copies.reset();  // no longer the copies it listed
        return;
    }
    // A block of listed copies takes no other document.
    if (blocks().empty() || blocks().back().copies) blocks().emplace_back();
    WaitingContents& last = blocks().back();
    last.at.emplace(write.id, last.list.size());
    last.list.push_back({std::move(write), 0, false});
}

// The documents `matches` picks leave, each told to `on_gone`; the rest keep their order. What
// a large block held is freed off the frame.
template <class Match, class OnGone>
void stop_waiting_if(Match matches, OnGone on_gone) {
    for (WaitingContents& b : blocks()) {
        // A block that goes whole (a large duplicate's) is freed as it is.
        if (!b.list.empty() && std::all_of(b.list.begin(), b.list.end(), matches)) {
            for (const WaitingContent& d : b.list) on_gone(d);
            release_in_background_value(std::exchange(b, {}));
            continue;
        }
        const auto gone = [&](const WaitingContent& d) {
            if (!matches(d)) return false;
            on_gone(d);
            return true;
        };
        if (std::erase_if(b.list, gone) == 0) continue;
        b.copies.reset();
        release_in_background_value(std::exchange(b.at, {}));
        b.at.reserve(b.list.size());
        for (std::size_t i = 0; i < b.list.size(); ++i) b.at.emplace(b.list[i].write.id, i);
    }
    std::erase_if(blocks(), [](const WaitingContents& b) { return b.list.empty(); });
}

// Whether a document's write is on its way (handed over, its outcome not taken yet). A walk
// of the list asks the writer once per write, not once per document: the documents of one
// write stand next to each other, 200,000 of them after a large duplicate.
class OnItsWay {
public:
    bool operator()(const WaitingContent& d) {
        if (d.serial == 0) return false;
        if (d.serial != serial_) {
            serial_ = d.serial;
            held_ = store_writer_holds(d.serial);
        }
        return held_;
    }

private:
    std::uint64_t serial_ = 0;
    bool held_ = false;
};

// Open tabs of requests whose content committed lose their mark unless edited since.
void tabs_committed(const std::vector<Ulid>& ids) {
    bool changed = false;
    for (TabItem& tab : state.tabs) {
        if (tab.kind != TabKind::Request || !tab.request->is_modified) continue;
        Request& r = *tab.request;
        if (std::find(ids.begin(), ids.end(), r.id) == ids.end()) continue;
        if (hash_request(r) == r.modification_hash && !request_content_unsaved(r.id)) {
            r.is_modified = false;
            changed = true;
        }
    }
    if (changed) save_session_now();
}

// Open tabs of requests whose content is missing from the store show it.
void tabs_unsaved(const std::vector<Ulid>& ids) {
    bool changed = false;
    for (TabItem& tab : state.tabs) {
        if (tab.kind != TabKind::Request || tab.request->is_modified) continue;
        if (std::find(ids.begin(), ids.end(), tab.request->id) == ids.end()) continue;
        tab.request->is_modified = true;
        changed = true;
    }
    if (changed) save_session_now();
}

}  // namespace

void note_request_content(const Request& stored) {
    if (state.config.active_instance) return;  // nothing is stored
    // The writer thread makes the document from a copy: the record may change or go meanwhile.
    wait_with({stored.id, request_copy(stored, nullptr), Ulid()});
}

void note_tab_request_content(std::int64_t tab_serial, const Request& shown) {
    if (state.config.active_instance) return;
    wait_with({shown.id, tab_request_copy(tab_serial, shown), Ulid()});
}

void note_request_content_copies(std::span<const std::pair<Ulid, Ulid>> pairs) {
    if (state.config.active_instance) return;
    for (const auto& [from, to] : pairs) {
        // A source whose own content has not committed yet is copied from what waits.
        if (const WaitingContent* source = waiting_of(from)) {
            ContentWrite copy = source->write;
            copy.id = to;
            wait_with(std::move(copy));
            continue;
        }
        wait_with({to, nullptr, from});
    }
}

PreparedContentCopies prepare_request_content_copies(
    std::span<const std::pair<Ulid, Ulid>> pairs,
    std::shared_ptr<const LaterContentCopies> listed) {
    PreparedContentCopies out;
    out.block.copies = std::move(listed);
    out.block.list.reserve(pairs.size());
    out.block.at.reserve(pairs.size());
    out.by_source.reserve(pairs.size());
    for (const auto& [from, to] : pairs) {
        out.block.at.emplace(to, out.block.list.size());
        out.by_source.emplace_back(from, out.block.list.size());
        out.block.list.push_back({{to, nullptr, from}, 0, false});
    }
    std::sort(out.by_source.begin(), out.by_source.end());
    return out;
}

void note_request_content_copies(PreparedContentCopies copies) {
    if (state.config.active_instance || copies.block.list.empty()) {
        release_in_background_value(std::move(copies));
        return;
    }
    // A source whose own content has not committed yet is copied from what waits.
    const auto& by = copies.by_source;
    each_waiting([&](WaitingContent& d) {
        const auto it =
            std::lower_bound(by.begin(), by.end(), std::pair(d.write.id, std::size_t{0}));
        if (it == by.end() || it->first != d.write.id) return;
        WaitingContent& copy = copies.block.list[it->second];
        const Ulid id = copy.write.id;
        copy.write = d.write;
        copy.write.id = id;
        copies.block.copies.reset();  // no longer the copies it listed
    });
    blocks().push_back(std::move(copies.block));
    release_in_background_value(std::move(copies.by_source));
}

void keep_request_contents(const Collection& collection) {
    std::vector<const Collection*> stack{&collection};
    while (!stack.empty()) {
        const Collection* c = stack.back();
        stack.pop_back();
        for (const Request& r : c->requests) {
            // A document noted by a save of the request holds its body; the record does not.
            if (const WaitingContent* d = waiting_of(r.id); d && d->write.request) continue;
            note_request_content(r);
        }
        for (const Collection* k = c->first.get(); k; k = k->next.get()) stack.push_back(k);
    }
}

bool request_content_waiting(Ulid id) {
    return waiting_of(id) != nullptr;
}

bool request_content_unsaved(Ulid id) {
    const WaitingContent* d = waiting_of(id);
    return d && (d->failed || d->serial == 0);
}

std::string request_content_waiting_document(Ulid id) {
    const WaitingContent* d = waiting_of(id);
    return d && d->write.request ? marshal_request_copy(*d->write.request) : std::string();
}

std::shared_ptr<const RequestCopy> request_content_waiting_copy(Ulid id) {
    const WaitingContent* d = waiting_of(id);
    return d ? d->write.request : nullptr;
}

ContentAliases request_content_read_aliases(Ulid id) {
    ContentAliases aliases = state.records.content_aliases;
    const WaitingContent* d = waiting_of(id);
    if (d && !d->write.request && d->write.copy_from != Ulid()) {
        // The source's own row, or where that is still filed.
        const auto old = aliases.find(d->write.copy_from);
        aliases[id] = old != aliases.end() ? old->second : ulid_encode(d->write.copy_from);
    }
    return aliases;
}

bool request_unsaved(const Request& request) {
    return hash_request(request) != request.modification_hash ||
           request_content_unsaved(request.id);
}

void request_contents_to_send(std::uint64_t serial, TreeWrite& write) {
    auto& out = write.contents;
    OnItsWay on_its_way;
    // A block of copies none of which is on its way goes as the list of its copies.
    std::vector<bool> listed;
    std::size_t most = 0;
    for (const WaitingContents& b : blocks()) {
        listed.push_back(b.copies &&
                         std::none_of(b.list.begin(), b.list.end(), std::ref(on_its_way)));
        if (!listed.back()) most += b.list.size();
    }
    out.reserve(most);
    for (std::size_t k = 0; k < blocks().size(); ++k) {
        WaitingContents& b = blocks()[k];
        if (listed[k]) {
            for (WaitingContent& d : b.list) d.serial = serial;
            write.later_copies.push_back(b.copies);
            continue;
        }
        for (WaitingContent& d : b.list) {
            if (on_its_way(d)) continue;
            d.serial = serial;
            out.push_back(d.write);
        }
    }
}

bool request_contents_unsent() {
    OnItsWay on_its_way;
    for (const WaitingContents& b : blocks()) {
        for (const WaitingContent& d : b.list) {
            if (!on_its_way(d)) return true;
        }
    }
    return false;
}

void request_contents_not_sent() {
    std::vector<Ulid> ids;
    OnItsWay on_its_way;
    each_waiting([&](WaitingContent& d) {
        if (on_its_way(d)) return;
        d.serial = 0;
        ids.push_back(d.write.id);
    });
    tabs_unsaved(ids);
}

void request_contents_written(std::uint64_t serial, Result_Code rc) {
    // Damage: the store is rebuilt, and what the write carried goes again with the next save.
    if (result_is_damage(rc)) return;
    std::vector<Ulid> ids;
    if (rc == Result_Code::Ok) {
        // Only the open tabs of requests shown modified change: their ids are noted, not those
        // of a large duplicate's 200,000 copies.
        std::vector<Ulid> shown;
        for (const TabItem& tab : state.tabs) {
            if (tab.kind == TabKind::Request && tab.request->is_modified)
                shown.push_back(tab.request->id);
        }
        bool any = false;
        stop_waiting_if([serial](const WaitingContent& d) { return d.serial == serial; },
                        [&](const WaitingContent& d) {
                            any = true;
                            if (std::find(shown.begin(), shown.end(), d.write.id) != shown.end())
                                ids.push_back(d.write.id);
                        });
        if (!any) return;
        save_outcome(SaveTarget::Contents, true);
        tabs_committed(ids);
        return;
    }
    // Every write handed over after it waits behind it: their documents are missing too.
    each_waiting([&](WaitingContent& d) {
        if (d.serial == 0) return;
        d.failed = true;
        ids.push_back(d.write.id);
    });
    if (ids.empty()) return;
    const char* why = sqlite3_errstr(static_cast<int>(rc));
    logf(LogLevel::Error, "Failed to write request content: %s", why);
    save_outcome(SaveTarget::Contents, false, why);
    tabs_unsaved(ids);
}

void send_request_contents() {
    if (request_contents_unsent()) save_tree_changes();
}

void retry_request_contents() {
    // The write that failed waits first in the writer's line.
    store_writer_retry();
    send_request_contents();
}

void request_contents_at_exit() {
    send_request_contents();
    store_writer_flush();
    store_writer_report();
}

}  // namespace tf
