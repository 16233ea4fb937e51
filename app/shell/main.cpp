#include "app/shell/frame_loop.h"
#include "app/shell/startup.h"

int main() {
    if (!tf::app_startup()) return 1;
    tf::startup_engine();
    if (!tf::startup_http()) {
        tf::app_abandon();
        return 1;
    }
    tf::frame_loop_run();
    tf::app_shutdown();
    return 0;
}
