// A small crash-reporting layer: on a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT, SIGSYS) it writes a report file (signal, release, environment, backtrace) into
// its database folder, then lets the signal end the process as it would have. It sends
// nothing anywhere.
#pragma once

#include <string>

namespace quarn {

struct CrashReportingOptions {
    std::string database_path;  // created (mode 0700) when missing
    std::string environment = "production";
    std::string release;  // the program's version text
    bool debug = false;   // when on, the handler also says on standard error where it wrote
};

// Installs the handlers. False (nothing installed) when the folder cannot be made.
bool crash_reporting_init(const CrashReportingOptions& options);
// Puts the previous handlers back.
void crash_reporting_close();
bool crash_reporting_active();

// File name prefix of the reports in the database folder ("crash-<pid>-<seconds>.txt").
inline constexpr const char* CRASH_REPORT_PREFIX = "crash-";

}  // namespace quarn
