#include <string>

#include "base/log.h"

int main() {
    std::string error;
    if (!tf::log_init("tallowfern.log", &error)) {
        tf::log(tf::LogLevel::Error, "Failed to open log file:", error);
        return 1;
    }
    tf::log(tf::LogLevel::Info, "Tallowfern v0.5.0 starting");
    tf::log_shutdown();
    return 0;
}
