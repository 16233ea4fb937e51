#include "app/shell/frame_loop.h"
#include "app/shell/startup.h"
#include "base/large_pages.h"
#include "engine/platform/end_signals.h"

int main() {
    // Whatever ends the program from here on ends the children it starts (children.h).
    quarn::end_signals_install();
    tf::heap_in_large_pages_for_start_up();
    if (!tf::app_startup_begin()) return 1;
    // The records load on a worker while the window and the GL context are made.
    tf::startup_records_begin();
    tf::startup_engine();
    tf::app_startup_finish();
    // The first frame is shown before libcurl is opened (http_start opens it).
    tf::frame_loop_first_turn();
    tf::heap_start_up_done();
    if (!tf::startup_http()) {
        tf::app_abandon();
        return 1;
    }
    tf::frame_loop_run();
    tf::app_shutdown();
    return 0;
}
