// The engine's own logger: the file "quarn.log" in the working directory joined with a
// console logger, both from level Debug, lines formatted like the program's log.
//
//   quarn_log(LogLevel::Info, "GL Version:", version);
//   quarn_logf(LogLevel::Error, "Failed to register raw input devices. Error: %d", code);
#pragma once

#include <string>
#include <string_view>

#include "base/log.h"

namespace quarn {

// The engine logs with the program's levels and call-site records.
using LogLevel = tf::LogLevel;
using LogAt = tf::LogAt;
using LogFormat = tf::LogFormat;

// Opens (truncates) the engine log file unless it is open. On failure prints
// "[ERROR] Failed to open log file. Logs will not be written. Error code: %d" on standard
// error and the engine logger stays silent. Returns whether the file is open.
bool quarn_log_open(const std::string& path = "quarn.log");
bool quarn_log_is_open();
void quarn_log_close();

void quarn_log_write(LogLevel level, const char* file, int line, const char* func,
                     std::string_view msg);

template <typename... A>
void quarn_log(LogAt at, const A&... parts) {
    quarn_log_write(at.level, at.file, at.line, at.func, tf::log_join(parts...));
}

template <typename... A>
void quarn_logf(LogLevel level, LogFormat fmt, const A&... args) {
    quarn_log_write(level, fmt.file, fmt.line, fmt.func, tf::log_sprintf(fmt.text, args...));
}

}  // namespace quarn
