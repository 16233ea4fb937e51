// The records of a Postman collection file (format v2.1.0) as they are read, and the typed
// read that fills them from a parsed document.
//
// Texts are views into the parsed document, which must outlive the records. Items are kept
// flat: a folder names its children by index into PostmanCollection::all_items, so that no
// walk over them needs recursion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tf {

// The schema identifier: "schema" of "info" in every v2.1.0 collection file.
inline constexpr std::string_view POSTMAN_V21_SCHEMA =
    "https://schema.getpostman.com/json/collection/v2.1.0/collection.json";

struct PostmanAuthField {
    std::string_view key;
    std::string value;  // a number or boolean in the file is its JSON text
    std::string_view type;
};

struct PostmanAuth {
    std::string_view type;
    std::vector<PostmanAuthField> basic;
    std::vector<PostmanAuthField> bearer;
    std::vector<PostmanAuthField> apikey;
};

// A header, a URL-encoded body row or a query row.
struct PostmanKeyValue {
    std::string_view key;
    std::string_view value;
    bool disabled = false;
};

struct PostmanVariable {
    std::string_view id;
    std::string_view key;
    std::string value;  // a number or boolean in the file is its JSON text
    std::string_view type;
    std::string_view name;
    bool system = false;
    bool disabled = false;
};

struct PostmanFormParameter {
    enum class Src : std::uint8_t { None, Text, Array };
    std::string_view key;
    std::string_view content_type;
    bool disabled = false;
    std::string_view type;
    std::string_view value;
    Src src_kind = Src::None;
    std::string_view src;  // when src_kind is Text
};

struct PostmanFile {
    bool has_src = false;
    std::string_view src;
    std::string_view content;
};

struct PostmanBody {
    std::string_view mode;
    std::string_view raw;
    std::vector<PostmanKeyValue> urlencoded;
    std::vector<PostmanFormParameter> formdata;
    std::optional<PostmanFile> file;
    std::string_view language;  // "language" of "raw" in "options"
    bool disabled = false;      // not to be sent
};

struct PostmanUrl {
    std::string_view raw;
    std::string_view protocol;
    std::vector<std::string_view> host;  // a text host is one segment
    std::vector<std::string_view> path;  // a text path is one segment
    std::string_view port;
    std::vector<PostmanKeyValue> query;
    std::string_view hash;
    std::vector<PostmanVariable> variables;
};

struct PostmanRequest {
    enum class UrlForm : std::uint8_t { None, Text, Object };
    UrlForm url_form = UrlForm::None;
    std::string_view url_text;
    PostmanUrl url;
    std::string_view description;
    std::optional<PostmanAuth> auth;
    std::string_view method;
    std::vector<PostmanKeyValue> headers;
    std::optional<PostmanBody> body;
};

struct PostmanCollectionItem {
    enum class Kind : std::uint8_t { Folder, RequestText, RequestObject };
    Kind kind = Kind::Folder;
    std::string_view name;
    std::optional<PostmanAuth> auth;
    std::string_view description;
    std::string_view request_text;        // Kind::RequestText: the URL
    PostmanRequest request;               // Kind::RequestObject
    std::vector<std::uint32_t> children;  // folders: indices into all_items
};

struct PostmanCollection {
    std::string_view name;  // of "info"
    std::string_view schema;
    std::string_view description;  // of "info", else the top-level "description"
    std::optional<PostmanAuth> auth;
    std::vector<std::uint32_t> items;  // indices into all_items
    std::vector<PostmanCollectionItem> all_items;
};

// Reads the document into `out`. False with `error` set when the document breaks the
// reading rules, or nests folders deeper than MAX_IMPORT_FOLDER_DEPTH; nothing of it is
// to be used then. Warnings for skipped parts are appended to `warnings`.
bool read_postman_collection(const JsonValue& doc, PostmanCollection& out, std::string& error,
                             std::vector<std::string>& warnings);

// The "Folders are nested more than 128 levels deep" error, translated.
std::string folder_depth_error();

}  // namespace tf
