#include "app/shell/startup.h"

int main() {
    if (!tf::app_startup()) return 1;
    // The frame loop runs here until the window closes.
    tf::app_shutdown();
    return 0;
}
