// Program-wide logging: one console sink (coloured) and one file sink, joined.
// Each line: "[LEVEL] --- " + date and time + short file, line and procedure + message.
//
//   tf::log(tf::LogLevel::Info, "Loaded", n, "workspaces");      // parts joined by blanks
//   tf::logf(tf::LogLevel::Error, "open %q failed: %v", path, rc); // %v %d %s %q verbs
//
// The call site is captured through default arguments of LogAt / LogFormat, so callers
// never pass file and line themselves.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

namespace tf {

enum class LogLevel { Debug, Info, Warning, Error, Fatal };

struct LogAt {
    LogLevel level;
    const char* file;
    int line;
    const char* func;
    // NOLINTNEXTLINE(google-explicit-constructor): implicit on purpose, captures the caller.
    LogAt(LogLevel lvl, const char* f = __builtin_FILE(), int l = __builtin_LINE(),
          const char* fn = __builtin_FUNCTION())
        : level(lvl), file(f), line(l), func(fn) {}
};

struct LogFormat {
    std::string_view text;
    const char* file;
    int line;
    const char* func;
    // NOLINTNEXTLINE(google-explicit-constructor)
    LogFormat(const char* t, const char* f = __builtin_FILE(), int l = __builtin_LINE(),
              const char* fn = __builtin_FUNCTION())
        : text(t), file(f), line(l), func(fn) {}
};

// Opens the console sink and the file sink at `file_path` (truncated). Returns false and
// fills `error` when the file cannot be created; the console sink works either way.
bool log_init(const std::string& file_path, std::string* error);
void log_shutdown();
// Lowest level written; Debug by default.
void log_set_level(LogLevel level);

// Tests: every message (without the line prefix) also goes to `observer` while one is set;
// pass an empty function to stop. Called under the logger's lock: do not log from it.
using LogObserver = std::function<void(LogLevel level, std::string_view message)>;
void log_set_observer(LogObserver observer);

// Writes one finished line; the other entry points end here.
void log_write(LogLevel level, const char* file, int line, const char* func, std::string_view msg);
// The line as it is written, without colours (exposed for tests).
std::string log_format_line(LogLevel level, const char* file, int line, const char* func,
                            std::string_view msg);

// Text of `s` in double quotes with JSON-style escapes (the "%q" verb). A text longer than
// LOG_QUOTE_MAX_BYTES (a name of many megabytes) is cut there, at a character's start, and
// its size follows: "abc…" (31457280 bytes).
inline constexpr std::size_t LOG_QUOTE_MAX_BYTES = 1024;
std::string log_quote(std::string_view s);

// Default text form of a value. Enumerations print their member name when an
// `enum_name(E)` function returning a string_view is visible by argument-dependent lookup.
template <typename T>
concept HasEnumName = std::is_enum_v<T> && requires(T v) {
    { enum_name(v) } -> std::convertible_to<std::string_view>;
};

template <typename T>
std::string log_value_text(const T& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (HasEnumName<U>) {
        return std::string(enum_name(v));
    } else if constexpr (std::is_enum_v<U>) {
        return std::to_string(static_cast<std::int64_t>(v));
    } else if constexpr (std::is_same_v<U, bool>) {
        return v ? "true" : "false";
    } else if constexpr (std::is_convertible_v<const U&, const char*>) {
        const char* p = v;
        return p ? std::string(p) : std::string("(null)");  // a null C string must not crash
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
        return std::string(std::string_view(v));
    } else {
        return fmt::format("{}", v);
    }
}

namespace detail {
struct LogArg {
    std::string text;  // default form
    bool is_string;    // for %q
};
template <typename T>
LogArg make_log_arg(const T& v) {
    using U = std::remove_cvref_t<T>;
    return LogArg{log_value_text(v), std::is_convertible_v<const U&, std::string_view>};
}
std::string log_apply_format(std::string_view fmt, const LogArg* args, std::size_t count);
}  // namespace detail

// Formats with the "%v", "%d", "%s", "%q" verbs ("%%" is a percent sign). A verb without a
// value prints "%!MISSING"; spare values are appended as " %!EXTRA(value)".
template <typename... A>
std::string log_sprintf(std::string_view fmt, const A&... args) {
    detail::LogArg list[sizeof...(A) + 1] = {detail::make_log_arg(args)..., {}};
    return detail::log_apply_format(fmt, list, sizeof...(A));
}

// Joins values with single blanks.
template <typename... A>
std::string log_join(const A&... args) {
    std::string out;
    ((out += (out.empty() ? "" : " "), out += log_value_text(args)), ...);
    return out;
}

template <typename... A>
void log(LogAt at, const A&... parts) {
    log_write(at.level, at.file, at.line, at.func, log_join(parts...));
}

template <typename... A>
void logf(LogLevel level, LogFormat fmt, const A&... args) {
    log_write(level, fmt.file, fmt.line, fmt.func, log_sprintf(fmt.text, args...));
}

// Logs Fatal "unsatisfied ensure: " with `what` (the failed condition's text) and stops the
// program. Called through TF_ENSURE.
[[noreturn]] void ensure_unsatisfied(const char* file, int line, const char* func,
                                     std::string_view what);

namespace detail {
inline std::string_view ensure_what(std::string_view condition) {
    return condition;
}
inline std::string_view ensure_what(std::string_view /*condition*/, std::string_view what) {
    return what;
}
}  // namespace detail

}  // namespace tf

// TF_ENSURE(cond) stops the program when `cond` is false, for states it cannot go on from
// (libcurl or the platform out of memory, the embedded fonts missing). TF_ENSURE(cond, what)
// names the check by `what` instead of the condition's text.
#define TF_ENSURE(cond, ...)                                                                       \
    do {                                                                                           \
        if (!(cond)) [[unlikely]]                                                                  \
            ::tf::ensure_unsatisfied(__FILE__, __LINE__, __func__,                                 \
                                     ::tf::detail::ensure_what(#cond __VA_OPT__(, ) __VA_ARGS__)); \
    } while (0)
