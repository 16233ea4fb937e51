#include "app/store/sqlite_addons.h"

#include <cstring>
#include <regex>

#include "base/large_pages.h"

namespace tf {

std::string_view enum_name(Capture_Error e) {
    return e == Capture_Error::No_Capture ? "No_Capture" : "None";
}

std::string regex_error_text(const Regex_Error& e) {
    if (const auto* c = std::get_if<Capture_Error>(&e)) return std::string(enum_name(*c));
    return std::get<std::string>(e);
}

std::pair<std::string, Regex_Error> match_and_return_capture(std::string_view pattern,
                                                             std::string_view subject) {
    std::regex re;
    try {
        re.assign(pattern.begin(), pattern.end(), std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        return {std::string(), Regex_Error{std::string(e.what())}};
    }
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_search(subject.begin(), subject.end(), m, re) || m.size() < 2 ||
        !m[1].matched) {
        return {std::string(), Regex_Error{Capture_Error::No_Capture}};
    }
    return {m[1].str(), Regex_Error{Capture_Error::None}};
}

std::pair<std::string, Regex_Error> sqlite_tag_column(std::string_view tag) {
    // Same result as the pattern sqlite:"(.*?)" (no line breaks in the capture, as '.' does
    // not match them), without compiling a pattern for every field of every read.
    static constexpr std::string_view PREFIX = "sqlite:\"";
    std::size_t from = 0;
    while ((from = tag.find(PREFIX, from)) != std::string_view::npos) {
        std::size_t start = from + PREFIX.size();
        std::size_t end = start;
        while (end < tag.size() && tag[end] != '"' && tag[end] != '\n' && tag[end] != '\r') ++end;
        if (end < tag.size() && tag[end] == '"')
            return {std::string(tag.substr(start, end - start)), Regex_Error{Capture_Error::None}};
        from = from + 1;
    }
    return {std::string(), Regex_Error{Capture_Error::No_Capture}};
}

namespace {

template <class>
inline constexpr bool always_false [[maybe_unused]] = false;  // only in discarded branches

// `lifetime` is SQLITE_TRANSIENT (SQLite copies texts and blobs) or SQLITE_STATIC (it reads
// them in place, so they must outlive every step until they are bound anew or cleared).
Result_Code bind_one(sqlite3_stmt* stmt, const Statement_Param& p,
                     sqlite3_destructor_type lifetime) {
    const int i = p.index;
    return std::visit(
        [&](const auto& v) -> Result_Code {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return to_result_code(sqlite3_bind_null(stmt, i));
            } else if constexpr (std::is_same_v<V, std::int32_t>) {
                return to_result_code(sqlite3_bind_int(stmt, i, v));
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return to_result_code(sqlite3_bind_int64(stmt, i, v));
            } else if constexpr (std::is_same_v<V, double>) {
                logf(LogLevel::Error, "unhandled parameter type %v", v);
                return Result_Code::Internal;
            } else if constexpr (std::is_same_v<V, std::span<const std::uint8_t>>) {
                return to_result_code(sqlite3_bind_blob64(stmt, i, v.data(), v.size(), lifetime));
            } else if constexpr (std::is_same_v<V, bool>) {
                return to_result_code(sqlite3_bind_int(stmt, i, v ? 1 : 0));
            } else if constexpr (std::is_same_v<V, std::string_view>) {
                // A text without data is the empty text, never NULL: NOT NULL columns take it.
                const char* data = v.data() ? v.data() : "";
                return to_result_code(
                    sqlite3_bind_text64(stmt, i, data, v.size(), lifetime, SQLITE_UTF8));
            } else {
                static_assert(always_false<V>);
            }
        },
        p.value);
}

Result_Code bind_all(sqlite3_stmt* stmt, Params params, sqlite3_destructor_type lifetime) {
    if (!stmt) return Result_Code::Ok;
    for (const Statement_Param& p : params) {
        if (Result_Code rc = bind_one(stmt, p, lifetime); rc != Result_Code::Ok) return rc;
    }
    return Result_Code::Ok;
}

}  // namespace

Result_Code bind_params(sqlite3_stmt* stmt, Params params) {
    return bind_all(stmt, params, SQLITE_TRANSIENT);
}

Result_Code prepare(sqlite3* db, StmtPtr& out, std::string_view sql, Params params) {
    out.reset();
    // SQLite reads a NUL-terminated copy: the text ends at its first NUL.
    const std::string copy(sql);
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, copy.c_str(), static_cast<int>(std::strlen(copy.c_str())),
                                      &raw, nullptr);
    StmtPtr stmt(raw);
    if (rc != SQLITE_OK) return to_result_code(rc);
    if (Result_Code b = bind_params(stmt.get(), params); b != Result_Code::Ok) return b;
    // The bound statement is never expanded into text: nothing logs it, and its values hold
    // secrets and whole bodies (expanding a 1 MB body cost more than writing it).
    out = std::move(stmt);
    return Result_Code::Ok;
}

Result_Code step_to_done(sqlite3_stmt* stmt) {
    if (!stmt) return Result_Code::Ok;
    int rc;
    do {
        rc = sqlite3_step(stmt);
    } while (rc == SQLITE_ROW);
    return rc == SQLITE_DONE ? Result_Code::Ok : to_result_code(rc);
}

Result_Code rerun(sqlite3_stmt* stmt, Params params) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // The values are read in place, not copied (a save binds hundreds of thousands): they
    // live until this returns, and the bindings are cleared before it does.
    Result_Code rc = bind_all(stmt, params, SQLITE_STATIC);
    if (rc == Result_Code::Ok) rc = step_to_done(stmt);
    sqlite3_reset(stmt);  // releases the statement's read/write locks until its next use
    sqlite3_clear_bindings(stmt);
    return rc;
}

void read_text_column(sqlite3_stmt* stmt, int col, std::string& out) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    if (!t) {
        out.clear();
        return;
    }
    const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(stmt, col));
    const void* nul = std::memchr(t, 0, bytes);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - t) : bytes;
    std::string text;
    if (n >= LARGE_PAGES_MIN_BYTES) {
        text.reserve(n);
        advise_large_pages(text.data(), text.capacity());
    }
    text.assign(t, n);
    out = std::move(text);
}

Result_Code execute(sqlite3* db, std::string_view sql, Params params) {
    StmtPtr stmt;
    if (Result_Code rc = prepare(db, stmt, sql, params); rc != Result_Code::Ok) return rc;
    return step_to_done(stmt.get());
}

namespace {

sqlite3_mem_methods g_sqlite_memory;  // SQLite's own allocator, which the two below wrap

void* sqlite_malloc_advised(int bytes) {
    void* p = g_sqlite_memory.xMalloc(bytes);
    advise_large_pages(p, static_cast<std::size_t>(bytes));  // nothing for a small block
    return p;
}

// Below this a block may lie among others in the C library's heap; above it the library
// always maps it apart (and grows it without copying).
constexpr int HEAP_BLOCK_MOST = 32 << 20;

void* sqlite_realloc_advised(void* old, int bytes) {
    // A large block of the heap is grown here, copied outside the C library's lock: its own
    // realloc copies it (and faults its new pages in) holding the lock of the heap that the
    // frame's thread allocates from too, which then waited up to hundreds of ms while the store
    // writer's SQLite grew the parse of a large environment's document.
    if (old && bytes >= static_cast<int>(LARGE_PAGES_MIN_BYTES)) {
        const int had = g_sqlite_memory.xSize(old);
        if (had < bytes && had < HEAP_BLOCK_MOST) {
            void* p = g_sqlite_memory.xMalloc(bytes);
            if (!p) return nullptr;  // `old` stays, as a failed realloc leaves it
            advise_large_pages(p, static_cast<std::size_t>(bytes));
            std::memcpy(p, old, static_cast<std::size_t>(had));
            g_sqlite_memory.xFree(old);
            return p;
        }
    }
    void* p = g_sqlite_memory.xRealloc(old, bytes);
    advise_large_pages(p, static_cast<std::size_t>(bytes));
    return p;
}

}  // namespace

bool sqlite_without_memory_statistics() {
    static const bool done = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    return done;
}

bool sqlite_large_blocks_in_large_pages() {
    // Once per process: SQLite's configuration is not to be touched while it is in use.
    static const bool installed = [] {
        sqlite3_mem_methods methods;
        if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &methods) != SQLITE_OK) return false;
        g_sqlite_memory = methods;
        methods.xMalloc = &sqlite_malloc_advised;
        methods.xRealloc = &sqlite_realloc_advised;
        return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK;
    }();
    return installed;
}

}  // namespace tf
