/*
 * Keeps one process-wide spdlog logger behind a mutex. Opening installs it, writing formats a line
 * and forwards it, and closing flushes and drops it. Messages written before a successful open or
 * after a close are discarded silently. Each function takes the lock, so calls from several
 * threads take turns.
 */
#include "engine/platform/quarn_log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

#include "base/log_sinks.h"

using tf::make_logger;
namespace quarn {
namespace {

std::mutex g_mutex;
std::shared_ptr<spdlog::logger> g_logger;  // null: the engine logger writes nothing

}  // namespace

bool quarn_log_open(const std::string& path) {
    std::lock_guard lock(g_mutex);
    // A second open keeps the current file, even when given a different path; close first to
    // switch.
    if (g_logger) return true;
    auto report_failure = [] {
        std::fprintf(stderr,
                     "[ERROR] Failed to open log file. Logs will not be written. Error code: %d\n",
                     errno);
    };
    // Opened here first so that the platform error code can be reported.
    std::FILE* probe = std::fopen(path.c_str(), "w");
    if (!probe) {
        report_failure();
        return false;
    }
    // The file sink opens the path itself, so the probe's handle is released first.
    std::fclose(probe);
    try {
        g_logger =
            make_logger("quarn", {std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true),
                                  std::make_shared<spdlog::sinks::stderr_color_sink_mt>()});
    } catch (const spdlog::spdlog_ex&) {
        report_failure();
        g_logger.reset();
        return false;
    }
    return true;
}

bool quarn_log_is_open() {
    std::lock_guard lock(g_mutex);
    return g_logger != nullptr;
}

void quarn_log_close() {
    std::lock_guard lock(g_mutex);
    // Flushed explicitly, because the reset only drops this reference to the logger.
    if (g_logger) g_logger->flush();
    g_logger.reset();
}

void quarn_log_write(LogLevel level, const char* file, int line, const char* func,
                     std::string_view msg) {
    std::lock_guard lock(g_mutex);
    if (!g_logger) return;
    g_logger->log(to_spdlog(level), log_format_line(level, file, line, func, msg));
}

}  // namespace quarn
