// Saving the session of open tabs (app/actions/session_document says what it holds): the
// save made now on the calling thread, or built now and handed to the saving thread
// (app/actions/session_save_thread), and what became of each.
#pragma once

namespace tf {

enum class SessionWrite {
    Changes,   // a save while running: when only the active tab or the order moved since
               // the last save, only the small order row is written
    Complete,  // the shutdown save: the document itself holds the order too afterwards
};
// Writes the open tabs to the store on this thread, after whatever the saving thread still
// holds. Contents unchanged since the last save are reused, not written out again. Failures
// are logged; every outcome is reported (save_outcome).
void persist_session(SessionWrite how = SessionWrite::Changes);
// The same save built now and handed to the saving thread when it runs (else written here):
// the frame never waits for the store.
void persist_session_in_background();
// Takes what became of the saves the saving thread finished and reports it (main thread;
// each frame, through save_retry_run_due).
void session_take_save_outcomes();

}  // namespace tf
