// Collection export: records onto the file format (URL parts, authorization, bodies), the
// walk over the tree, file names, and the file writes of both exports.
#include "app/interop/exporter.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "app/interop/environment.h"
#include "app/interop/postman_format.h"
#include "app/model/i18n.h"
#include "base/file.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"

namespace tf {
namespace {

// ---- URL parts -------------------------------------------------------------------------

struct UrlParts {
    // Views into the text given to split_url, usable only while that text lives. An empty part
    // means that it is absent or has no characters.
    std::string_view protocol, host, path, port, hash;
};

// The URL text taken apart at the first occurrence of each separator, exactly as stored.
UrlParts split_url(std::string_view url) {
    UrlParts parts;
    std::string_view rest = url;
    if (const auto h = rest.find('#'); h != std::string_view::npos) {
        parts.hash = rest.substr(h + 1);
        rest = rest.substr(0, h);
    }
    rest = rest.substr(0, rest.find('?'));
    if (const auto s = rest.find("://"); s != std::string_view::npos) {
        parts.protocol = rest.substr(0, s);
        rest = rest.substr(s + 3);
    }
    std::string_view host = rest;
    // The path loses its leading slash: "h/a/b" gives "a/b", while "h" and "h/" both give an empty
    // path.
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        host = rest.substr(0, slash);
        parts.path = rest.substr(slash + 1);
    }
    // User information is left out of the host and survives only in the "raw" member of write_url.
    // Searching the host alone keeps an '@' in the path from being taken for it.
    if (const auto at = host.find('@'); at != std::string_view::npos) host = host.substr(at + 1);
    // A bracketed IPv6 host has colons of its own, so a port counts only right after the ']':
    // "[::1]:80" gives host "[::1]" and port "80". Without a ']' the whole text is the host and
    // there is no port.
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close == std::string_view::npos) {
            parts.host = host;
        } else {
            parts.host = host.substr(0, close + 1);
            if (close + 1 < host.size() && host[close + 1] == ':')
                parts.port = host.substr(close + 2);
        }
    } else {
        const auto colon = host.find(':');
        // Without a colon the length is npos, which keeps the whole host. "h:" gives an empty
        // port, which write_url then leaves out.
        parts.host = host.substr(0, colon);
        if (colon != std::string_view::npos) parts.port = host.substr(colon + 1);
    }
    return parts;
}

// ---- Records onto the format -------------------------------------------------------------

void auth_field(JsonWriter& w, std::string_view key, std::string_view value) {
    // One entry of an authorization array; the caller must have that array open.
    w.begin_object();
    w.key("key").string(key);
    w.key("value").string(value);
    w.key("type").string("string");
    w.end_object();
}

// Writes members only: write_auth has the "auth" object open and closes it. Also used for tokens
// with a prefix of their own, not just for API keys.
void api_key_auth(JsonWriter& w, std::string_view key, std::string_view value, bool in_query) {
    w.key("type").string("apikey");
    w.key("apikey").begin_array();
    auth_field(w, "key", key);
    auth_field(w, "in", in_query ? "query" : "header");
    auth_field(w, "value", value);
    w.end_array();
}

// Writes the "auth" member; nothing for an inherited authorization.
void write_auth(JsonWriter& w, const Authorization& a) {
    // Must come before the key is written, or an inherited authorization would leave an "auth"
    // member behind. It also means that the last case of the switch is never reached.
    if (a.type == AuthType::InheritFromParent) return;
    w.key("auth").begin_object();
    switch (a.type) {
        case AuthType::NoAuth:
            w.key("type").string("noauth");
            break;
        case AuthType::Basic:
            w.key("type").string("basic");
            w.key("basic").begin_array();
            auth_field(w, "username", a.basic_username);
            auth_field(w, "password", a.basic_password);
            w.end_array();
            break;
        case AuthType::Token: {
            // The file format has no prefix: a token with another prefix than the default
            // travels as the header that Send sends for it.
            const std::string_view prefix = trim(a.bearer_prefix);
            const std::string_view token = trim(a.bearer_token);
            // The comparison is exact, so "bearer" counts as another prefix. Prefix " Token " with
            // token " abc " becomes the header value "Token abc". An empty prefix or an empty
            // token takes the bearer form below, which writes the token untrimmed.
            if (!prefix.empty() && prefix != "Bearer" && !token.empty()) {
                api_key_auth(w, "Authorization", std::string(prefix) + " " + std::string(token),
                             false);
                break;
            }
            w.key("type").string("bearer");
            w.key("bearer").begin_array();
            auth_field(w, "token", a.bearer_token);
            w.end_array();
            break;
        }
        case AuthType::ApiKey:
            // Every place other than QueryParam is written as "header".
            api_key_auth(w, a.api_key_key, a.api_key_value,
                         a.api_key_add_to == ApiKeyAddTo::QueryParam);
            break;
        case AuthType::InheritFromParent:
            break;
    }
    w.end_object();
}

void write_url(JsonWriter& w, const Request& r) {
    const UrlParts parts = split_url(r.url);
    w.key("url").begin_object();
    // "raw" keeps the whole URL, with the query and user information that split_url drops. Host
    // and path are written even when empty; protocol, port and hash only when they have text.
    w.key("raw").string(r.url);
    if (!parts.protocol.empty()) w.key("protocol").string(parts.protocol);
    w.key("host").string(parts.host);
    w.key("path").string(parts.path);
    if (!parts.port.empty()) w.key("port").string(parts.port);
    // Checked first so that no empty "query" array is written. A parameter without a key is
    // skipped even if it has a value, unlike a header, which is kept for either.
    if (std::any_of(r.query_params.begin(), r.query_params.end(),
                    [](const QueryParam& q) { return !q.key.empty(); })) {
        w.key("query").begin_array();
        for (const QueryParam& q : r.query_params) {
            if (q.key.empty()) continue;
            w.begin_object();
            w.key("key").string(q.key);
            w.key("value").string(q.value);
            w.key("disabled").boolean(q.disabled);
            w.end_object();
        }
        w.end_array();
    }
    if (!parts.hash.empty()) w.key("hash").string(parts.hash);
    if (!r.path_params.empty()) {
        // In the order of their first occurrence in the URL.
        std::vector<std::pair<const std::string*, const PathParam*>> params;
        // Sorts pointers instead of copying names and values. They point into `r`, which stays
        // unchanged until the array is written.
        for (const auto& [name, p] : r.path_params) params.emplace_back(&name, &p);
        auto first = [](const PathParam* p) {
            // A parameter with no place in the URL gets the largest number and so sorts after
            // those that have one.
            return p->indices.empty() ? std::numeric_limits<std::int64_t>::max()
                                      : p->indices.front().start;
        };
        std::sort(params.begin(), params.end(), [&](const auto& a, const auto& b) {
            const auto fa = first(a.second), fb = first(b.second);
            // Equal positions, such as two parameters without any place, are ordered by name, so
            // the same request gives the same order each time.
            return fa != fb ? fa < fb : *a.first < *b.first;
        });
        w.key("variable").begin_array();
        for (const auto& [name, p] : params) {
            w.begin_object();
            w.key("id").string(*name);
            w.key("key").string(*name);
            w.key("value").string(p->value);
            w.key("type").string("string");
            w.key("name").string(*name);
            w.key("system").boolean(false);
            w.key("disabled").boolean(false);
            w.end_object();
        }
        w.end_array();
    }
    w.end_object();
}

// Maps the body type to a mode, plus a language for the raw types, then writes the rows or text
// that belong to that type. A body of type None returns before the key, so the request gets no
// "body" member.
void write_body(JsonWriter& w, const RequestBody& body) {
    std::string_view mode, language;
    switch (body.type) {
        case BodyType::None:
            return;
        case BodyType::Text:
            mode = "raw", language = "text";
            break;
        case BodyType::JSON:
            mode = "raw", language = "json";
            break;
        case BodyType::HTML:
            mode = "raw", language = "html";
            break;
        case BodyType::XML:
            mode = "raw", language = "xml";
            break;
        case BodyType::X_WWW_Form_Urlencoded:
            mode = "urlencoded";
            break;
        case BodyType::Form:
            mode = "formdata";
            break;
        case BodyType::File:
            mode = "file";
            break;
    }
    w.key("body").begin_object();
    w.key("mode").string(mode);
    // An empty text leaves "raw" out, while "mode" still records that the body is a raw one.
    if (mode == "raw" && !body.text.empty()) w.key("raw").string(body.text);
    if (body.type == BodyType::X_WWW_Form_Urlencoded) {
        // `any` opens the array at the first row worth writing and closes it only if it was
        // opened. A form of blank rows therefore has no "urlencoded" member at all.
        bool any = false;
        for (const FormField& f : body.structured) {
            if (f.key.empty() && f.value.empty()) continue;
            if (!any) w.key("urlencoded").begin_array();
            any = true;
            w.begin_object();
            w.key("key").string(f.key);
            w.key("value").string(f.value);
            w.key("disabled").boolean(f.disabled);
            w.end_object();
        }
        if (any) w.end_array();
    }
    if (body.type == BodyType::Form) {
        bool any = false;
        for (const FormField& f : body.structured) {
            // A multipart row has more to lose than a urlencoded one: a content type or a file
            // path alone is enough to keep it.
            if (f.key.empty() && f.value.empty() && f.content_type.empty() && f.file_paths.empty())
                continue;
            if (!any) w.key("formdata").begin_array();
            any = true;
            w.begin_object();
            w.key("key").string(f.key);
            if (!f.content_type.empty()) w.key("contentType").string(f.content_type);
            w.key("disabled").boolean(f.disabled);
            w.key("type").string(f.is_file ? "file" : "text");
            // Only the member that fits the row's kind is written, so a file row does not carry a
            // leftover text value, nor a text row its paths. Of several paths, the first one is
            // written.
            if (!f.is_file && !f.value.empty()) w.key("value").string(f.value);
            if (f.is_file && !f.file_paths.empty() && !f.file_paths.front().empty())
                w.key("src").string(f.file_paths.front());
            w.end_object();
        }
        if (any) w.end_array();
    }
    // Written for every body type, with "src" null unless this is a File body that has a path.
    w.key("file").begin_object();
    if (body.type == BodyType::File && !body.binary_path.empty()) {
        w.key("src").string(body.binary_path);
    } else {
        w.key("src").null();
    }
    w.key("content").string("");
    w.end_object();
    w.key("options").begin_object();
    w.key("raw").begin_object();
    // The modes other than raw set no language and get an empty text here.
    w.key("language").string(mode == "raw" ? language : "");
    w.end_object();
    w.end_object();
    w.key("disabled").boolean(false);
    w.end_object();
}

void write_request_item(JsonWriter& w, const Request& r) {
    w.begin_object();
    w.key("name").string(r.name);
    w.key("request").begin_object();
    write_url(w, r);
    write_auth(w, r.auth);
    w.key("method").string(enum_name(r.method));  // "GET" for a value outside the enum
    // Unlike query parameters, a header with a value but no key is kept. The array is left out
    // when every header is blank.
    if (std::any_of(r.headers.begin(), r.headers.end(),
                    [](const RequestHeader& h) { return !h.key.empty() || !h.value.empty(); })) {
        w.key("header").begin_array();
        for (const RequestHeader& h : r.headers) {
            if (h.key.empty() && h.value.empty()) continue;
            w.begin_object();
            w.key("key").string(h.key);
            w.key("value").string(h.value);
            w.key("disabled").boolean(h.disabled);
            w.end_object();
        }
        w.end_array();
    }
    write_body(w, r.body);
    if (!r.description.empty()) w.key("description").string(r.description);
    w.end_object();
    w.end_object();
}

// ---- The files ---------------------------------------------------------------------------

FileExport write_export(const std::string& path, std::string_view bytes,
                        std::string_view log_format, std::string_view failed_format,
                        std::string_view success) {
    FileExport result;
    std::string error;
    // The log line takes the path and the error as they are, whereas the toast is translated and
    // nests the file error inside the export's own message. Success adds a toast but no log line.
    if (!file_write_atomic(path, bytes, {}, &error)) {
        result.report.log = {{LogLevel::Error, log_sprintf(log_format, path, error)}};
        result.report.toasts = {
            {true, log_sprintf(i18n_get(failed_format),
                               log_sprintf(i18n_get("Couldn't write the file: %v"), error))}};
        return result;
    }
    result.ok = true;
    result.report.toasts = {{false, std::string(i18n_get(success))}};
    return result;
}

// Runs `make` (which builds the file's bytes); an allocation failure becomes the export's
// out-of-memory failure.
// `make` may refuse (sets *refused, when given): then nothing is written and the caller
// fills the report.
template <typename Make>
FileExport export_file(const std::string& path, Make make, std::string_view log_format,
                       std::string_view failed_format, std::string_view success,
                       const bool* refused = nullptr) {
    // The bytes are complete before the file is touched, so running out of memory while building
    // them writes nothing. Only std::bad_alloc is caught; any other exception passes to the
    // caller.
    try {
        const std::string bytes = make();
        // Must be read after make(), which is what sets it. The result returned here has ok =
        // false and an empty report.
        if (refused && *refused) return {};
        return write_export(path, bytes, log_format, failed_format, success);
    } catch (const std::bad_alloc& e) {
        FileExport result;
        result.report.log = {{LogLevel::Error, log_sprintf(log_format, path, e.what())}};
        result.report.toasts = {
            {true, log_sprintf(i18n_get(failed_format),
                               log_sprintf(i18n_get("Out of memory: %v"), e.what()))}};
        return result;
    }
}

}  // namespace

namespace {

// Writes the collection; false, with the request's name in `unreadable`, when `read` cannot
// give one of its requests.
bool write_collection(std::string& out, const Collection& collection,
                      const ExportRequestReader& read, std::string* unreadable) {
    // Walks the tree depth first with a stack of its own instead of recursion, so deep nesting
    // does not use up the call stack. A false result leaves unfinished JSON in `out`, which the
    // caller must discard.
    JsonWriter w(out);
    auto request_items = [&](const Collection& c) {
        for (const Request& r : c.requests) {
            // Without a reader the request in the tree is taken to be complete and is written as
            // it stands.
            if (!read) {
                write_request_item(w, r);
                continue;
            }
            // Lives for one pass of the loop, so the loaded requests are not all held in memory at
            // once.
            const std::unique_ptr<Request> loaded = read(r);
            if (!loaded) {
                if (unreadable) *unreadable = r.name;
                return false;
            }
            write_request_item(w, *loaded);
        }
        return true;
    };
    w.begin_object();
    w.key("info").begin_object();
    w.key("name").string(collection.name);
    w.key("schema").string(POSTMAN_V21_SCHEMA);
    if (!collection.description.empty()) w.key("description").string(collection.description);
    w.end_object();
    write_auth(w, collection.auth);
    w.key("item").begin_array();
    if (!request_items(collection)) return false;
    // Each entry is the next child still to write at one open level; nullptr closes it.
    std::vector<const Collection*> stack{collection.first.get()};
    // With children A (holding A1) and B, the stack runs [A], [B, A1], [B, null, null]. The two
    // nulls close A1 and then A, B is written next, and the very last null closes the collection's
    // own "item" array and outer object.
    while (!stack.empty()) {
        const Collection* c = stack.back();
        if (!c) {
            stack.pop_back();
            w.end_array();  // "item"
            w.end_object();
            continue;
        }
        // The slot must move on to the next sibling before the child is pushed, because back()
        // then refers to the child's level. Leaving it as it is would write the same folder again.
        stack.back() = c->next.get();
        w.begin_object();
        w.key("name").string(c->name);
        if (!c->description.empty()) w.key("description").string(c->description);
        write_auth(w, c->auth);
        w.key("item").begin_array();
        if (!request_items(*c)) return false;
        stack.push_back(c->first.get());
    }
    return true;
}

}  // namespace

std::string export_collection_to_postman_v21(const Collection& collection) {
    std::string out;
    // The result needs no check: without a reader no request can be refused.
    write_collection(out, collection, {}, nullptr);
    return out;
}

std::optional<std::string> export_collection_to_postman_v21(const Collection& collection,
                                                            const ExportRequestReader& read,
                                                            std::string* unreadable) {
    std::string out;
    if (!write_collection(out, collection, read, unreadable)) return std::nullopt;
    return out;
}

std::string sanitize_export_file_name(std::string_view name, std::string_view fallback) {
    // Counts bytes, not characters, and covers the stem only; the suffix that the callers add
    // comes on top.
    constexpr std::size_t MAX_STEM_BYTES = 200;
    std::string_view text = trim(name);
    // The fallback replaces a blank name only and passes through the same filter. A name of
    // nothing but forbidden characters is kept in replaced form: "///" gives "___".
    if (text.empty()) text = fallback;
    std::string out;
    out.reserve(std::min(text.size(), MAX_STEM_BYTES));
    std::size_t i = 0;
    while (i < text.size()) {
        // A length of 0 marks an invalid byte. The position then moves on by one, without which
        // the loop would not end.
        const Utf8Rune rune = utf8_decode(text, i);
        std::string_view piece;
        if (rune.len == 0) {
            piece = "\xEF\xBF\xBD";  // U+FFFD for the one invalid byte
            i += 1;
        } else {
            piece = text.substr(i, rune.len);
            i += rune.len;
            const char32_t cp = rune.cp;
            constexpr std::string_view FORBIDDEN = "\"*/:<>?\\|";
            // The test for cp < 0x80 must precede the cast, which keeps just the low byte: U+012F
            // would otherwise turn into 0x2F, the '/', and be replaced.
            if (cp < 0x20 || cp == 0x7F ||
                (cp < 0x80 && FORBIDDEN.find(static_cast<char>(cp)) != std::string_view::npos)) {
                piece = "_";
            }
        }
        // Measures the replacement, not the source, so an invalid byte costs three bytes. With 199
        // bytes written, a two-byte character ends the stem at 199; a shorter one after it is not
        // tried.
        if (out.size() + piece.size() > MAX_STEM_BYTES) break;
        out += piece;
    }
    return out;
}

std::string collection_export_file_name(const Collection& collection) {
    // A blank name gives "collection.postman_collection.json".
    return sanitize_export_file_name(collection.name, "collection") + ".postman_collection.json";
}

std::string environment_export_file_name(const Environment& environment) {
    return sanitize_export_file_name(environment.name, "environment") + ".postman_environment.json";
}

FileExport export_collection_file(const Collection& collection, const std::string& path,
                                  const ExportRequestReader& read) {
    // Takes the path first, then the reason. The toast format below stays untranslated here and is
    // looked up when a toast is built.
    constexpr std::string_view LOG_FORMAT = "Failed to export collection \"%s\": %v";
    constexpr std::string_view FAILED_FORMAT = i18n_noop("Failed to export collection: %s");
    // Both are filled by the lambda through references and read again after export_file returns.
    std::string unreadable;
    bool read_failed = false;
    FileExport result = export_file(
        path,
        [&] {
            std::optional<std::string> bytes =
                export_collection_to_postman_v21(collection, read, &unreadable);
            read_failed = !bytes;
            // The empty text only satisfies the return type: export_file sees read_failed and does
            // not write it.
            return bytes ? std::move(*bytes) : std::string();
        },
        LOG_FORMAT, FAILED_FORMAT, i18n_noop("Collection exported successfully"), &read_failed);
    // The refusal came back with an empty report, so it is filled here. An allocation failure
    // throws before read_failed is set, which keeps the out-of-memory report from being replaced.
    if (read_failed) {
        constexpr std::string_view UNREADABLE =
            i18n_noop("Couldn't read the request \"%s\" from the local store");
        result.report.log = {
            {LogLevel::Error, log_sprintf(LOG_FORMAT, path, log_sprintf(UNREADABLE, unreadable))}};
        result.report.toasts = {{true, log_sprintf(i18n_get(FAILED_FORMAT),
                                                   log_sprintf(i18n_get(UNREADABLE), unreadable))}};
    }
    return result;
}

namespace {

// `reason` must be the untranslated text: it goes into the log unchanged and is looked up for the
// toast.
FileExport unreadable_export(const std::string& path, std::string_view log_format,
                             std::string_view failed_format, std::string_view reason) {
    FileExport result;
    result.report.log = {{LogLevel::Error, log_sprintf(log_format, path, reason)}};
    result.report.toasts = {{true, log_sprintf(i18n_get(failed_format), i18n_get(reason))}};
    return result;
}

}  // namespace

FileExport collection_export_unreadable(const std::string& path) {
    return unreadable_export(path, "Failed to export collection \"%s\": %v",
                             i18n_noop("Failed to export collection: %s"),
                             i18n_noop("Couldn't read the collection from the local store"));
}

FileExport environment_export_unreadable(const std::string& path) {
    return unreadable_export(path, "Failed to export environment \"%s\": %v",
                             i18n_noop("Failed to export environment: %s"),
                             i18n_noop("Couldn't read the environment from the local store"));
}

// Passes no refusal flag, since building these bytes cannot be refused; that leaves running out of
// memory and a failed write as the reported errors.
FileExport export_environment_file(const Environment& environment, const std::string& path) {
    return export_file(
        path, [&] { return export_environment(environment); },
        "Failed to export environment \"%s\": %v", i18n_noop("Failed to export environment: %s"),
        i18n_noop("Environment exported successfully"));
}

}  // namespace tf
