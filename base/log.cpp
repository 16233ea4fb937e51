/*
 * Turns each log call into one finished line and passes it to a shared logger. log_write drops
 * messages below the minimum level, formats the rest outside the lock, then takes the lock to call
 * the observer and the logger. Where no logger exists, before log_init or after log_shutdown, it
 * makes one for the console alone, so such messages still appear. Expanding the verbs and quoting
 * values are plain text work that touches none of the shared state.
 */
#include "base/log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "base/log_sinks.h"

namespace tf {
namespace {

std::mutex g_log_mutex;
std::shared_ptr<spdlog::logger> g_logger;  // guarded by g_log_mutex
// Atomic rather than guarded, so a message below the level is dropped without taking the lock.
std::atomic<int> g_min_level{static_cast<int>(LogLevel::Debug)};
LogObserver g_observer;  // guarded by g_log_mutex

// The tags are all equally long, so what follows them lines up. The return after the switch serves
// values outside the enumeration.
const char* level_tag(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "[DEBUG] --- ";
        case LogLevel::Info:
            return "[INFO ] --- ";
        case LogLevel::Warning:
            return "[WARN ] --- ";
        case LogLevel::Error:
            return "[ERROR] --- ";
        case LogLevel::Fatal:
            return "[FATAL] --- ";
    }
    return "[INFO ] --- ";
}

// "src/base/log.cpp" becomes "log.cpp". The result points into `file`, or into a literal when that
// is null.
std::string_view short_file(const char* file) {
    std::string_view f(file ? file : "?");
    auto slash = f.find_last_of('/');
    return slash == std::string_view::npos ? f : f.substr(slash + 1);
}

std::shared_ptr<spdlog::logger> make_console_logger() {
    return make_logger("tallowfern", {std::make_shared<spdlog::sinks::stderr_color_sink_mt>()});
}

}  // namespace

spdlog::level::level_enum to_spdlog(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return spdlog::level::debug;
        case LogLevel::Info:
            return spdlog::level::info;
        case LogLevel::Warning:
            return spdlog::level::warn;
        case LogLevel::Error:
            return spdlog::level::err;
        case LogLevel::Fatal:
            return spdlog::level::critical;
    }
    return spdlog::level::info;
}

std::shared_ptr<spdlog::logger> make_logger(const std::string& name,
                                            std::vector<spdlog::sink_ptr> sinks) {
    auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
    // The pattern prints only the message, between the marks where colour starts and ends, since
    // log_format_line has already put in level and time.
    logger->set_pattern("%^%v%$");
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    return logger;
}

bool log_init(const std::string& file_path, std::string* error) {
    std::lock_guard lock(g_log_mutex);
    // Made outside the try block, so that a file that cannot be opened still leaves a logger with
    // a console. The new logger replaces an earlier one in both cases, and `error` is written only
    // on failure.
    auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    std::vector<spdlog::sink_ptr> sinks{console};
    bool ok = true;
    try {
        sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file_path, true));
    } catch (const spdlog::spdlog_ex& e) {
        ok = false;
        if (error) *error = e.what();
    }
    g_logger = make_logger("tallowfern", std::move(sinks));
    return ok;
}

// A later log_write starts a new logger on the console; the file is not opened again.
void log_shutdown() {
    std::lock_guard lock(g_log_mutex);
    if (g_logger) g_logger->flush();
    g_logger.reset();
}

void ensure_unsatisfied(const char* file, int line, const char* func, std::string_view what) {
    // Fatal is the highest level, so no level set by log_set_level hides this line. log_write has
    // let go of the lock when it returns, which log_shutdown needs, as the mutex is not recursive.
    log_write(LogLevel::Fatal, file, line, func, "unsatisfied ensure: " + std::string(what));
    log_shutdown();  // flushes the file sink before the process ends
    std::abort();
}

void log_set_level(LogLevel level) {
    g_min_level = static_cast<int>(level);
}

void log_set_observer(LogObserver observer) {
    std::lock_guard lock(g_log_mutex);
    g_observer = std::move(observer);
}

std::string log_format_line(LogLevel level, const char* file, int line, const char* func,
                            std::string_view msg) {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Taken from the same `now` as the seconds, so both parts of the stamp belong to one instant;
    // 7 ms prints as ".007".
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    return fmt::format("{}[{}.{:03d}] [{}:{}:{}()] {}", level_tag(level), stamp, ms,
                       short_file(file), line, func ? func : "?", msg);
}

void log_write(LogLevel level, const char* file, int line, const char* func, std::string_view msg) {
    // Relaxed order is enough, because the level guards no other data.
    if (static_cast<int>(level) < g_min_level.load(std::memory_order_relaxed)) return;
    // Formatted before locking to keep the lock short. The stamp is therefore taken before the
    // wait, and lines from two threads may be written slightly out of time order.
    std::string text = log_format_line(level, file, line, func, msg);
    std::lock_guard lock(g_log_mutex);
    // The observer sees only messages that pass the level, and gets them even when no logger has
    // been set up.
    if (g_observer) g_observer(level, msg);
    if (!g_logger) g_logger = make_console_logger();
    g_logger->log(to_spdlog(level), text);
}

std::string log_quote(std::string_view whole) {
    std::string_view s = whole;
    if (s.size() > LOG_QUOTE_MAX_BYTES) {
        // s[keep] is the first byte cut off. While it is a UTF-8 continuation byte (10xxxxxx) the
        // cut moves back: a two-byte character at 1023 and 1024 is left out whole, with keep at
        // 1023.
        std::size_t keep = LOG_QUOTE_MAX_BYTES;
        while (keep > 0 && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80) --keep;
        s = s.substr(0, keep);
    }
    std::string out;
    out.reserve(s.size() + 32);
    out += '"';
    // Read as unsigned, so that bytes from 0x80 up are not taken for control characters below and
    // UTF-8 text passes through unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\x{:02x}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    // True only after a cut. The size given is that of the whole text in bytes, not of the part
    // shown.
    if (s.size() < whole.size()) {
        out += "\u2026\" (";
        out += std::to_string(whole.size());
        out += " bytes)";
        return out;
    }
    out += '"';
    return out;
}

namespace detail {
std::string log_apply_format(std::string_view fmt, const LogArg* args, std::size_t count) {
    std::string out;
    out.reserve(fmt.size() + 16 * count);
    std::size_t next = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        // A percent sign at the very end has no verb and is copied as it is.
        if (c != '%' || i + 1 >= fmt.size()) {
            out += c;
            continue;
        }
        char verb = fmt[++i];
        if (verb == '%') {
            out += '%';
            continue;
        }
        // An unknown verb is copied and uses up no value: "%x %v" with 7 gives "%x 7".
        if (verb != 'v' && verb != 'd' && verb != 's' && verb != 'q') {
            out += '%';
            out += verb;
            continue;
        }
        if (next >= count) {
            out += "%!MISSING";
            continue;
        }
        const LogArg& a = args[next++];
        // The values are text already, so v, d and s all insert the same form; only q changes it.
        out += verb == 'q' ? log_quote(a.text) : a.text;
    }
    // `next` goes on from the loop above: "a" with the value 5 gives "a %!EXTRA(5)".
    for (; next < count; ++next) out += fmt::format(" %!EXTRA({})", args[next].text);
    return out;
}
}  // namespace detail

}  // namespace tf
