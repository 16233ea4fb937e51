/*
 * Turns what start-up, store repair and saving leave behind into texts in the active language and
 * shows them as toasts. The take functions fetch an outcome from the config, session or repair
 * code, give nullopt when there is none and otherwise word it; the show functions hand the text to
 * show_toast with a kind that tells good news from bad. Lists of names are shortened step by step
 * until the whole text fits a toast. Store repairs are shown by show_save_notices, not with the
 * start-up notices. The text for the exit is built here but left to the caller to show.
 */
#include "app/shell/notices.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "app/actions/app_state.h"
#include "app/actions/session_startup.h"
#include "app/actions/store_repair.h"
#include "app/model/config.h"
#include "app/model/i18n.h"
#include "app/widgets/toast.h"
#include "base/log.h"
#include "base/text.h"

namespace tf {

std::optional<std::string> take_settings_kept_notice() {
    std::optional<std::string> kept = config_take_kept_unreadable();
    if (!kept) return std::nullopt;
    return log_sprintf(i18n_get("Your settings file could not be read; it was kept as %s."), *kept);
}

namespace {

// The first bytes of `s`, at most `max`, ending at the start of a character.
std::string_view cut_at_character(std::string_view s, std::size_t max) {
    // Past this check s[max] is the first byte left out, so reading it stays in bounds. While it
    // is a UTF-8 continuation byte (10xxxxxx) a cut there would split a character, so the cut
    // moves back. For "aéb", bytes 61 C3 A9 62, and max 2, s[2] is A9 and max becomes 1; s[1] is
    // C3, which starts a character, so the result is "a".
    if (s.size() <= max) return s;
    while (max > 0 && (static_cast<unsigned char>(s[max]) & 0xC0) == 0x80) --max;
    return s.substr(0, max);
}

// Counts the bytes that are not UTF-8 continuation bytes, each comparison adding 1 or 0: "aéb" has
// 4 bytes and 3 code points. The toast limit is in code points, while names_text cuts in bytes.
std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Collection names as a toast lists them: quoted, each cut to `max_bytes`, at most
// `max_names` of them and then how many more.
std::string names_text(const std::vector<std::string>& names, std::size_t max_names,
                       std::size_t max_bytes) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < max_names; ++i) {
        if (i > 0) out += ", ";
        out += '"';
        out += cut_at_character(names[i], max_bytes);
        // Judged on the uncut size, so a name of exactly `max_bytes` gets no ellipsis. The
        // ellipsis comes on top of `max_bytes`.
        if (names[i].size() > max_bytes) out += "…";
        out += '"';
    }
    if (names.size() > max_names) {
        // The finished list is an argument of the phrase, so a translation decides where the count
        // stands. Five names with `max_names` 3 give three quoted names and the number 2.
        out = log_sprintf(i18n_get("%s and %d more"), out,
                          static_cast<std::int64_t>(names.size() - max_names));
    }
    return out;
}

// The request tabs a start could not read, named, with as many names as the toast shows
// whole.
std::string unread_tabs_text(const UnreadTabsNotice& n) {
    std::vector<std::string> names;
    // A tab without a name still takes a place in the list, so the count of further names stays
    // right.
    for (const std::string& name : n.names)
        names.push_back(name.empty() ? std::string(i18n_get("Untitled")) : name);
    std::string keys;
    for (const std::string& key : n.kept_keys) {
        if (!keys.empty()) keys += ", ";
        keys += key;
    }
    std::string text;
    // Tries 3 names of 40 bytes, 3 of 16, 2 of 40, 2 of 16, 1 of 40 and 1 of 16, and takes the
    // first text that fits. Only the names shrink; the store keys are needed whole to find what
    // was kept.
    for (const std::size_t max_names : {3, 2, 1}) {
        for (const std::size_t max_bytes : {40, 16}) {
            const std::string listed = names_text(names, max_names, max_bytes);
            // Kept keys take precedence over rows that stay; the last wording is for neither.
            if (!keys.empty()) {
                text = log_sprintf(i18n_get("Open tabs that could not be read: %s. What could be "
                                            "read of them is kept in the store as %s."),
                                   listed, keys);
            } else if (n.rows_stay) {
                text = log_sprintf(
                    i18n_get("Open tabs that could not be read: %s. They stay in the store as "
                             "they were."),
                    listed);
            } else {
                text = log_sprintf(
                    i18n_get("Open tabs that could not be read: %s. Nothing of them could be "
                             "kept."),
                    listed);
            }
            if (code_points(text) <= DISPLAY_NAME_MAX_CODE_POINTS) return text;
        }
    }
    // Not even one short name fits: the shortest attempt is returned and the toast cuts it.
    return text;
}

// The text of a rebuild that left something out, with as many collection names as the toast
// shows whole (a toast cuts longer texts).
std::string rebuilt_text(const StoreRepairState& r, const std::string& copy) {
    std::string text;
    for (const std::size_t max_names : {3, 2, 1}) {
        for (const std::size_t max_bytes : {40, 16}) {
            // Collected anew in each attempt, since the names inside the first two parts depend on
            // the limits being tried.
            std::vector<std::string> parts;
            if (!r.collections_missing_requests.empty()) {
                parts.push_back(
                    log_sprintf(i18n_get("requests of %s"),
                                names_text(r.collections_missing_requests, max_names, max_bytes)));
            }
            if (!r.collections_missing_contents.empty()) {
                parts.push_back(
                    log_sprintf(i18n_get("the saved content of requests in %s"),
                                names_text(r.collections_missing_contents, max_names, max_bytes)));
            }
            if (r.tabs_left_out) parts.emplace_back(i18n_get("your open tabs"));
            // One and several have texts of their own, because a translation cannot derive the
            // singular from the plural. Zero adds no part.
            if (r.tab_contents_left_out == 1) {
                parts.emplace_back(i18n_get("the content of 1 open tab"));
            } else if (r.tab_contents_left_out > 1) {
                parts.push_back(
                    log_sprintf(i18n_get("the content of %d open tabs"), r.tab_contents_left_out));
            }
            if (r.cookies_left_out) parts.emplace_back(i18n_get("some cookies"));
            if (r.values_left_out == 1) {
                parts.emplace_back(i18n_get("1 other stored value"));
            } else if (r.values_left_out > 1) {
                parts.push_back(log_sprintf(i18n_get("%d other stored values"), r.values_left_out));
            }
            // Parts are joined with semicolons because the name lists inside them already use
            // commas.
            std::string left_out;
            for (const std::string& part : parts) {
                if (!left_out.empty()) left_out += "; ";
                left_out += part;
            }
            text = log_sprintf(i18n_get("The data file %s was damaged and has been rebuilt; the "
                                        "damaged file is kept beside it as %s. Left out: %s."),
                               r.file, copy, left_out);
            if (code_points(text) <= DISPLAY_NAME_MAX_CODE_POINTS) return text;
        }
    }
    return text;
}

}  // namespace

// Unread tabs of a readable document come first and end the call; the notice about a wholly
// unreadable document is asked for only when there are none.
std::optional<std::string> take_session_kept_notice() {
    // Some tabs of a readable document: which ones.
    if (std::optional<UnreadTabsNotice> tabs = session_take_unread_tabs_notice())
        return unread_tabs_text(*tabs);
    std::optional<std::string> key = session_take_unreadable_notice();
    if (!key) return std::nullopt;
    // An empty key is not the same as no key: the tabs were lost and nothing of them was kept,
    // which still has to be told.
    if (key->empty()) {
        return std::string(i18n_get(
            "Your open tabs could not be read from the store, and nothing of them could be kept."));
    }
    return log_sprintf(
        i18n_get("Your open tabs could not be read; they were kept in the store as %s."), *key);
}

// The bool becomes the toast kind in show_store_repair_notice: true only for a rebuild with
// nothing left out, false for each other outcome, a partly successful rebuild included.
std::optional<std::pair<bool, std::string>> take_store_repair_notice() {
    std::optional<StoreRepairState> r = take_repair_notice();
    if (!r) return std::nullopt;
    // The text says the copy lies beside the data file, so its file name is enough. An empty path
    // gives an empty name.
    const std::string copy = std::filesystem::path(r->copy).filename().string();
    if (!r->rebuilt) {
        if (r->copy.empty()) {
            return std::pair{false, log_sprintf(i18n_get("The data file %s is damaged, and no copy "
                                                         "of it could be kept. Nothing will be "
                                                         "saved in this run."),
                                                r->file)};
        }
        return std::pair{false,
                         log_sprintf(i18n_get("The data file %s is damaged and could not be "
                                              "rebuilt (%s); a copy of it is kept beside it as "
                                              "%s. Nothing is saved in this run."),
                                     r->file, r->error, copy)};
    }
    // Must test the same fields that rebuilt_text lists. A field known only there would be
    // reported as a full rebuild; one known only here would give an empty list after "Left out:".
    const bool nothing_left_out = r->collections_missing_requests.empty() &&
                                  r->collections_missing_contents.empty() && !r->tabs_left_out &&
                                  r->tab_contents_left_out == 0 && !r->cookies_left_out &&
                                  r->values_left_out == 0;
    if (nothing_left_out) {
        return std::pair{true, log_sprintf(i18n_get("The data file %s was damaged and has been "
                                                    "rebuilt with everything in it; the damaged "
                                                    "file is kept beside it as %s."),
                                           r->file, copy)};
    }
    return std::pair{false, rebuilt_text(*r, copy)};
}

void show_store_repair_notice() {
    if (std::optional<std::pair<bool, std::string>> n = take_store_repair_notice())
        show_toast(n->first ? ToastKind::Success : ToastKind::Error, std::move(n->second));
}

void show_startup_notices() {
    if (std::optional<std::string> notice = take_settings_kept_notice()) {
        show_toast(ToastKind::Error, std::move(*notice));
    }
    if (std::optional<std::string> notice = take_session_kept_notice()) {
        show_toast(ToastKind::Error, std::move(*notice));
    }
}

std::string save_notice_text(const SaveNotice& notice) {
    struct Texts {
        std::string_view failed, recovered;
    };
    // Indexed by the value of SaveTarget, so the rows must stay in the order of that enum.
    // i18n_noop only marks the texts; the lookup happens at each call, in the language active
    // then.
    static constexpr Texts texts[SAVE_TARGET_COUNT] = {
        {i18n_noop("Your open tabs could not be saved: %s"),
         i18n_noop("Your open tabs are saved again.")},
        {i18n_noop("Your collections and environments could not be saved: %s"),
         i18n_noop("Your collections and environments are saved again.")},
        {i18n_noop("Your settings could not be saved: %s"),
         i18n_noop("Your settings are saved again.")},
        {i18n_noop("Your cookies could not be saved: %s"),
         i18n_noop("Your cookies are saved again.")},
        {i18n_noop("Your requests could not be saved: %s"),
         i18n_noop("Your requests are saved again.")},
    };
    const Texts& t = texts[static_cast<std::size_t>(notice.target)];
    // A recovery has no reason to show, so notice.reason is used for failures only.
    if (notice.kind == SaveNoticeKind::Recovered) return std::string(i18n_get(t.recovered));
    return log_sprintf(i18n_get(t.failed), notice.reason);
}

std::string unsaved_at_exit_text() {
    std::string lines;
    // The order in which the user reads the losses; it is independent of the order of the table in
    // save_notice_text.
    for (const SaveTarget target : {SaveTarget::Tree, SaveTarget::Contents, SaveTarget::Session,
                                    SaveTarget::Settings, SaveTarget::Cookies}) {
        // A save that failed, or one that a run which saves nothing refused.
        std::optional<std::string> reason = save_health_failure(target);
        if (!reason) reason = save_health_refused(target);
        if (reason) {
            // Each entry starts with a line break. Together with the one added after the heading,
            // this makes the empty line between heading and list.
            lines += "\n";
            lines += save_notice_text({target, SaveNoticeKind::Failed, std::move(*reason)});
        }
    }
    if (lines.empty()) return {};
    return std::string(i18n_get("Tallowfern could not save everything before closing:")) + "\n" +
           lines;
}

void show_save_notices() {
    show_store_repair_notice();
    // The exchange clears the flag as it reads it; as this runs every frame, the toast would
    // otherwise be shown again and again.
    if (std::exchange(state.records.store_opened_late_notice, false)) {
        show_toast(ToastKind::Success,
                   std::string(i18n_get("Your data can be saved again, and the changes made "
                                        "meanwhile are saved.")));
    }
    for (const SaveNotice& n : save_health_take_notices()) {
        show_toast(n.kind == SaveNoticeKind::Failed ? ToastKind::Error : ToastKind::Success,
                   save_notice_text(n));
    }
}

}  // namespace tf
