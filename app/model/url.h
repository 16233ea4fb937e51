// URL encoding and the synchronisation between a request's URL text and its query rows and
// path-parameter map. Everything here works on bytes and is linear in its input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/records.h"

namespace tf {

// Percent-encoders. Valid escapes ("%4a") are copied as they are, bytes of the keep set are
// copied, every other byte becomes "%XX" with upper-case digits.
//   query component keep set: A-Z a-z 0-9 - . _ ~
//   path segment keep set:    A-Z a-z 0-9 $ & + - . : = @ _ ~
std::string percent_encode_query_param_component(std::string_view text);
std::string percent_encode_url_path(std::string_view text);
// Encodes every '/'-separated segment with percent_encode_url_path; slashes stay in place.
std::string percent_encode_url_path_preserving_slashes(std::string_view path);

// Decodes every well-formed "%XX" escape; all other bytes, a stray '%' included, stay.
std::string percent_decode(std::string_view text);

// The file-system path named by a local file address: "file://", an empty host or
// "localhost", then the absolute path with its escapes decoded ("file:///home/u/a%20b" gives
// "/home/u/a b"). Text that does not begin with "file://" is a path already and comes back
// unchanged. nullopt, with a message for the user in `error`, when the address names another
// host or holds no usable path.
std::optional<std::string> file_uri_to_path(std::string_view text, std::string* error);

// Rewrites the query part of request.url from request.query_params: the text up to the first
// '?', then '?' when any row exists, then the enabled rows with a key as "k[=v]" joined by
// '&'. Only the bytes that would change how the URL reads back into rows are escaped ('&' and
// '#' as %26 and %23, and '=' in a key as %3D); everything else is written as typed. The
// escapes send the same bytes, since sending keeps valid escapes. Whatever followed the
// first '?' (query and fragment) is replaced.
void update_url_from_query_params(Request& request);

// One "key[=value]" piece of a query as a query row reads it: the escapes that
// update_url_from_query_params adds ("%26", "%23", and "%3D" in a key) are undone, every
// other byte is taken as it stands.
struct QueryPiece {
    std::string key;
    std::string value;
};
// The pieces of `query` (the text after a '?', without its fragment) in order: split at every
// '&', each at its first '='; a piece with an empty key is none.
std::vector<QueryPiece> split_query_pieces(std::string_view query);
// The query of a URL: after its first '?', up to the next '#'. nullopt without a '?' before
// the first '#' (a '?' inside the fragment starts no query).
std::optional<std::string_view> url_query(std::string_view url);

// Rewrites the query rows from the URL text's query (after the first '?', up to the next '#'):
// enabled rows become the query's pieces in order; disabled rows keep their places relative
// to the enabled rows before them. New rows get a fresh random id. The escapes that
// update_url_from_query_params adds ("%26", "%23", and "%3D" in a key, spelled so) are
// undone, so a row reads back as typed; every other byte is taken as it stands. Does not
// touch the path parameters, the bulk text or the modification state:
// update_query_params_from_url does.
void update_query_rows_from_url(Request& request);

// Sets the URL text of a request read from a file, where the URL is all there is of its
// query: the query becomes the rows, as typing the URL would make them, so that the send
// (which takes the query from the rows) sends it. A '?' after a '#' belongs to the fragment,
// which is never sent: the text ends before that '?' and no row is read from it.
void set_url_with_query_rows(Request& request, std::string_view url);

// Makes the URL text and the query rows of a request that did not come from the editor
// agree, so that the URL shown is the URL sent: with query rows, the URL's query is rebuilt
// from them (update_url_from_query_params); without any row, a query written in the URL
// becomes the rows instead of being dropped. Then the path parameters are re-read, and the
// bulk text is rewritten from the rows when the table shows it. Every path that brings a
// request into a tab from outside the editor (opened from the store, reopened from the
// session) runs it.
void align_url_and_query_rows(Request& request);

// True when `url[pos]` is ':' preceded by '/', inside the path region (before the first '?'
// or '#'), and followed by at least one name byte; `name_end` receives one past the name.
// This is the one scan rule for path parameters: the map, the editor's chips and the
// substitution into the final URL all use it.
bool path_param_at(std::string_view url, std::size_t region_end, std::size_t pos,
                   std::size_t* name_end);
// End of the path region: the first '?' or '#', or the length.
std::size_t url_path_region_end(std::string_view url);
bool is_path_param_name_byte(unsigned char c);

// Rebuilds request.path_params from the ":name" occurrences in the path region of
// request.url. A name that still occurs keeps its value; other values are dropped.
void parse_path_params_from_url(Request& request);

}  // namespace tf
