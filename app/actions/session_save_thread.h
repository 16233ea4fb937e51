// The saving thread (the session saver): it writes the session of open tabs, so that a save
// never holds a frame.
//
// The main thread builds a save from its own records (a `SessionSaveJob`: the tabs' small
// fields by value and their request documents as shared texts that no one changes again)
// and hands it over under the saver's mutex. The saver writes it in one transaction through
// a connection of its own to the same store file, so a crash mid-save leaves the last
// complete session. Saves are written in the order they were handed over; a whole document
// makes the saves still waiting before it needless, and they are dropped.
//
// Without a running saver (tools, most tests) the saves are written on the calling thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/actions/app_state.h"
#include "app/model/session_tab.h"
#include "app/store/result_codes.h"

struct sqlite3;

namespace tf {

// The saving thread's name, and how much nicer than the thread that starts it it runs (the
// kernel's niceness, at most 19), so that it takes the cores the frame loop and the
// renderer leave free.
inline constexpr const char* SESSION_SAVER_THREAD_NAME = "session saver";
inline constexpr int SESSION_SAVER_NICENESS_STEP = 10;

struct SessionSaveJob {
    // Only the small order row ("session.order"); the document stays.
    bool order_only = false;
    std::string order_json;
    // The document: tabs[i].content is ignored where contents[i] is set (the request tab's
    // content, written out by the thread that writes this save when no earlier save did, and
    // written into a row of its own unless the store holds the row its key names).
    std::uint64_t store_serial = 0;  // the main connection whose store the save is for
    std::int64_t active_tab_index = -1;
    std::vector<SessionTab> tabs;
    std::vector<std::shared_ptr<SessionContent>> contents;
    std::vector<std::int64_t> mru;
    std::string generation;
    // A stored document that could not be read, kept under `unreadable_key` in the same
    // transaction before the new document replaces it.
    std::shared_ptr<const std::string> unreadable_document;
    std::string unreadable_key;
};

// The request document of `content`, written out on the first call.
const std::string& session_content_json(SessionContent& content);
// The same, given up once `*stop` is set (null then, and the content stays unwritten).
const std::string* session_content_json(SessionContent& content, const std::atomic<bool>* stop);

// Writes `job` through `db` in one transaction: the contents the store does not hold yet
// (each in a row of its own; whether it holds one is asked in the transaction), the document
// that names them all, the order row, and the
// removal of content rows the document no longer names. Logs a failure; the main thread
// reports the outcome (save_outcome). Any thread, with a connection of its own. Once `*stop`
// is set the save is given up before its document is written (Interrupt, nothing of it in
// the store, no failure: a later save supersedes it); a document written is committed.
Result_Code session_write_job(sqlite3* db, const SessionSaveJob& job,
                              const std::atomic<bool>* stop = nullptr);

// What became of one handed-over save.
struct SessionSaveOutcome {
    std::uint64_t store_serial = 0;  // the main connection the save was made for
    Result_Code rc = Result_Code::Ok;
    std::string unreadable_key;  // the key the unreadable document was to be kept under
};

// Starts the saving thread; `wake` (may be null) is called on that thread after each save,
// so that the main thread takes the outcome in its next frame.
void session_saver_start(void (*wake)());
bool session_saver_running();
// Hands a save over. `db_path` is the store file of the main connection `store_serial`.
void session_saver_post(SessionSaveJob job, std::string db_path, std::uint64_t store_serial);
// Waits until every save handed over has been written.
void session_saver_flush();
// Writes what is waiting, then closes the thread's connection to the store file (without
// folding its log into the file) and waits until it is closed: the store file is about to be
// replaced. The next save opens a connection again.
void session_saver_release_store();
// Writes what is waiting, then ends the thread and closes its connection.
void session_saver_stop();
// The quit's last save, written by the quitting thread, supersedes whatever the saving thread
// holds: the thread runs nicer than the quitting one, and the system may refuse to raise it
// again. The save in hand is given up before its document is written, and the saves waiting
// are dropped; each is told as superseded (its memo undone, nothing told to the user), and the
// contents written out so far stay for the last save. Returns at once; session_saver_stop then
// ends the thread.
void session_saver_supersede();
// Tests: a procedure the thread calls before each save it takes in hand (it may block there).
void session_saver_set_hook(std::function<void()> hook);
// Tests: a procedure called on the thread that writes a whole document, before its commit.
void session_set_commit_hook(std::function<void()> hook);
// The outcomes since the last call, oldest first (main thread).
std::vector<SessionSaveOutcome> session_saver_take_outcomes();

}  // namespace tf
