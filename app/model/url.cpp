/*
 * Keeps a request's URL text in step with its query and path parameter rows, and holds the percent
 * coding and file address parsing. update_url_from_query_params writes the query rows into the URL
 * and update_query_rows_from_url reads them back; both use a small escape set of their own rather
 * than full percent coding. align_url_and_query_rows picks the direction, then rebuilds the path
 * parameters, whose byte offsets hold only for the URL they were parsed from.
 */
#include "app/model/url.h"

#include <algorithm>
#include <utility>

#include "app/model/bulk_edit.h"
#include "app/model/i18n.h"
#include "base/log.h"
#include "base/random.h"

namespace tf {

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

bool is_hex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool is_alnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The unreserved characters of RFC 3986, so a space becomes %20 and a plus sign %2B.
bool keep_in_query_component(unsigned char c) {
    return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// '/' is not in the set, so a slash inside a single segment is written as %2F.
bool keep_in_path_segment(unsigned char c) {
    switch (c) {
        case '$':
        case '&':
        case '+':
        case '-':
        case '.':
        case ':':
        case '=':
        case '@':
        case '_':
        case '~':
            return true;
        default:
            return is_alnum(c);
    }
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A query row's text as it goes into the URL: the bytes that the URL-to-rows split reads as
// structure are escaped, so the row reads back as one piece.
void append_query_row_text(std::string& out, std::string_view text, bool is_key) {
    for (const char c : text) {
        if (c == '&') {
            out.append("%26");
        } else if (c == '#') {
            out.append("%23");
        } else if (c == '=' && is_key) {
            out.append("%3D");
        } else {
            out.push_back(c);
        }
    }
}

// The inverse of append_query_row_text: only the escapes that writer produces, spelled as it
// spells them, so that a row reads back as it was typed. Any other escape stays as it is.
std::string read_query_row_text(std::string_view text, bool is_key) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string_view esc = text.substr(i + 1, 2);
            // Only the upper-case spelling matches, so "%3d" stays as it is. "%3D" is undone in
            // keys alone, since append_query_row_text leaves '=' plain in values; 0 means no
            // match.
            const char c = esc == "26" ? '&' : esc == "23" ? '#' : esc == "3D" && is_key ? '=' : 0;
            if (c) {
                out.push_back(c);
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Existing %XX escapes are copied whole, so encoding a result again changes nothing, while a lone
// percent sign is escaped: "a b%20c" becomes "a%20b%20c" and "50%" becomes "50%25".
template <bool (*Keep)(unsigned char)>
void percent_encode_into(std::string_view in, std::string& out) {
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c == '%' && i + 2 < n && is_hex(static_cast<unsigned char>(in[i + 1])) &&
            is_hex(static_cast<unsigned char>(in[i + 2]))) {
            out.append(in.substr(i, 3));
            i += 2;
        } else if (Keep(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(HEX_DIGITS[c >> 4]);
            out.push_back(HEX_DIGITS[c & 0xF]);
        }
    }
}

}  // namespace

std::string percent_encode_query_param_component(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    percent_encode_into<keep_in_query_component>(text, out);
    return out;
}

std::string percent_encode_url_path(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 32);
    percent_encode_into<keep_in_path_segment>(text, out);
    return out;
}

// Each stretch between slashes is encoded by itself and the slashes are put back, so empty
// segments survive: "a b//c" gives "a%20b//c".
std::string percent_encode_url_path_preserving_slashes(std::string_view path) {
    std::string out;
    out.reserve(path.size() + 32);
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        percent_encode_into<keep_in_path_segment>(path.substr(start, end - start), out);
        if (slash == std::string_view::npos) break;
        out.push_back('/');
        start = slash + 1;
    }
    return out;
}

// Works in one pass, so decoded text is not decoded again: "%2541" gives "%41". A '%' without two
// hex digits after it is copied as it is, and '+' stays '+'.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == '%' && i + 2 < n && is_hex(static_cast<unsigned char>(text[i + 1])) &&
            is_hex(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(
                static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                                  hex_value(static_cast<unsigned char>(text[i + 2]))));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<std::string> file_uri_to_path(std::string_view text, std::string* error) {
    constexpr std::string_view SCHEME = "file://";
    if (text.size() < SCHEME.size() || !ascii_iequal(text.substr(0, SCHEME.size()), SCHEME))
        return std::string(text);
    const std::string_view rest = text.substr(SCHEME.size());
    const std::size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !ascii_iequal(host, "localhost")) {
        *error = log_sprintf(
            i18n_get("Only local files can be used; the address names the host \"%v\""), host);
        return std::nullopt;
    }
    if (slash == std::string_view::npos || slash + 1 == rest.size()) {
        *error = std::string(i18n_get("The file address holds no path"));
        return std::nullopt;
    }
    std::string path = percent_decode(rest.substr(slash));
    // A NUL would cut the path short wherever it is handed to the system.
    if (path.find('\0') != std::string::npos) {
        *error = std::string(i18n_get("The file address is not a valid path"));
        return std::nullopt;
    }
    return path;
}

void update_url_from_query_params(Request& request) {
    // A view into request.url, so the new text is built apart in out and moved in only at the end.
    const std::string_view url = request.url;
    const std::size_t q = url.find('?');
    std::string out;
    out.reserve(8192);
    out.append(url.substr(0, q == std::string_view::npos ? url.size() : q));
    if (!request.query_params.empty()) out.push_back('?');
    bool first = true;
    for (const QueryParam& row : request.query_params) {
        if (row.disabled || row.key.empty()) continue;
        if (!first) out.push_back('&');
        first = false;
        append_query_row_text(out, row.key, true);
        // An empty value leaves a bare key, "a" rather than "a="; split_query_pieces reads both as
        // an empty value.
        if (!row.value.empty()) {
            out.push_back('=');
            append_query_row_text(out, row.value, false);
        }
    }
    request.url = std::move(out);
}

// The result points into url. It is present but empty for "h/p?", and absent when there is no '?'
// or a '#' comes first, which makes the '?' part of the fragment.
std::optional<std::string_view> url_query(std::string_view url) {
    const std::size_t cut = url.find_first_of("?#");
    if (cut == std::string_view::npos || url[cut] != '?') return std::nullopt;
    const std::string_view query = url.substr(cut + 1);
    return query.substr(0, query.find('#'));
}

// Splits on the raw '&' and the first '=' before undoing escapes, so an escaped separator stays
// inside its piece: "a%26b=c=d" gives key "a&b" and value "c=d". Pieces with an empty key, such as
// "=x" or the gap in "a&&b", are left out.
std::vector<QueryPiece> split_query_pieces(std::string_view query) {
    std::vector<QueryPiece> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t amp = query.find('&', start);
        const std::size_t end = amp == std::string_view::npos ? query.size() : amp;
        const std::string_view piece = query.substr(start, end - start);
        const std::size_t eq = piece.find('=');
        const std::string_view key = piece.substr(0, eq);
        if (!key.empty()) {
            const std::string_view value =
                eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
            pieces.push_back({read_query_row_text(key, true), read_query_row_text(value, false)});
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return pieces;
}

// Matches pieces to enabled rows by order, not by key: a reused row keeps its id, and disabled
// rows are passed over. With rows a, b (disabled) and c, the URL "h?x=1" turns a into x, keeps b
// and removes c.
void update_query_rows_from_url(Request& request) {
    const std::string_view url = request.url;
    const std::size_t q = url.find('?');
    std::vector<QueryPiece> pieces;
    if (q != std::string_view::npos) {
        std::string_view query = url.substr(q + 1);
        pieces = split_query_pieces(query.substr(0, query.find('#')));
    }

    std::vector<QueryParam>& rows = request.query_params;
    std::size_t c = 0;
    for (QueryPiece& piece : pieces) {
        while (c < rows.size() && rows[c].disabled) ++c;
        if (c < rows.size()) {
            rows[c].key = std::move(piece.key);
            rows[c].value = std::move(piece.value);
        } else {
            QueryParam row;
            row.id = random_row_id();
            row.key = std::move(piece.key);
            row.value = std::move(piece.value);
            rows.push_back(std::move(row));
        }
        ++c;
    }

    // Enabled rows past the last piece are gone; disabled ones keep their order.
    std::size_t w = c;
    // Compacts in place: w is where the next kept row goes and never passes r. Rows before c are
    // already settled.
    for (std::size_t r = c; r < rows.size(); ++r) {
        if (!rows[r].disabled) continue;
        if (w != r) rows[w] = std::move(rows[r]);
        ++w;
    }
    rows.resize(std::min(rows.size(), w));
}

void set_url_with_query_rows(Request& request, std::string_view url) {
    const std::size_t q = url.find('?');
    // For "h#a?b" the URL becomes "h#a" and the rows stay as they are. Without a '#' the find
    // gives npos, which is not below q.
    if (q != std::string_view::npos && url.find('#') < q) {
        request.url = url.substr(0, q);
        return;
    }
    request.url = url;
    update_query_rows_from_url(request);
}

void align_url_and_query_rows(Request& request) {
    const std::string_view url = request.url;
    const std::size_t q = url.find('?');
    // The URL wins only when it has a '?' and there are no rows at all; otherwise the rows do, as
    // they also hold disabled entries that the URL does not show.
    if (request.query_params.empty() && q != std::string_view::npos) {
        update_query_rows_from_url(request);
    } else {
        update_url_from_query_params(request);
    }
    // Must follow the URL's last change, because the indices are byte offsets into it; the bulk
    // text likewise waits until the rows are settled.
    parse_path_params_from_url(request);
    if (request.query_params_bulk_edit) query_params_to_bulk_text(request);
}

bool is_path_param_name_byte(unsigned char c) {
    return is_alnum(c) || c == '_' || c == '-';
}

std::size_t url_path_region_end(std::string_view url) {
    const std::size_t end = url.find_first_of("?#");
    return end == std::string_view::npos ? url.size() : end;
}

bool path_param_at(std::string_view url, std::size_t region_end, std::size_t pos,
                   std::size_t* name_end) {
    if (pos < 1 || pos >= region_end || url[pos] != ':' || url[pos - 1] != '/') return false;
    std::size_t e = pos + 1;
    while (e < region_end && is_path_param_name_byte(static_cast<unsigned char>(url[e]))) ++e;
    if (e == pos + 1) return false;
    *name_end = e;
    return true;
}

// Rebuilds the map from the URL: a name still present keeps its value, one that is gone loses its
// entry, and a name used twice has one entry with two index pairs.
void parse_path_params_from_url(Request& request) {
    const std::string url = request.url;  // scanned as a copy: the map may be read meanwhile
    const std::size_t region_end = url_path_region_end(url);
    std::unordered_map<std::string, PathParam> fresh;
    std::size_t p = 1;
    while (p < region_end) {
        std::size_t name_end = 0;
        if (!path_param_at(url, region_end, p, &name_end)) {
            ++p;
            continue;
        }
        std::string name = url.substr(p + 1, name_end - p - 1);
        auto [it, inserted] = fresh.try_emplace(std::move(name));
        if (inserted) {
            if (auto old = request.path_params.find(it->first); old != request.path_params.end())
                it->second.value = old->second.value;
        }
        // The range is half open and includes the colon: p is the ':' and name_end lies one past
        // the name.
        it->second.indices.push_back(
            {static_cast<std::int64_t>(p), static_cast<std::int64_t>(name_end)});
        p = name_end;
    }
    // Replaced only after the loop, which reads the old values from it.
    request.path_params = std::move(fresh);
}

}  // namespace tf
