// The records of the data model: workspaces, collections (the sidebar tree), requests with
// their editing state and last response, environments, and the open-tab entry.
//
// Ownership follows containment: the list of workspaces -> workspace -> top-level collections
// and environments -> child collections (first/next chain) and stored requests (by value). A
// request tab owns its own Request; collection and environment tabs own nothing.
// Enumeration values are stored in files and the store: never renumber them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/model/environment_variables.h"
#include "app/model/row_places.h"
#include "app/model/ulid.h"
#include "base/large_pages.h"
#include "base/line_index.h"
#include "base/shared_text.h"
#include "base/text_span.h"

namespace tf {

struct Transfer;  // app/http: a request's transfer, shared with the poll thread
struct Request;
// How app/http, which makes every transfer, frees one and follows its request when the
// request moves. Records reach HTTP code only through this table.
struct TransferOps {
    void (*destroy)(Transfer*);           // detaches it from the poll thread, then frees it
    void (*rebind)(Transfer&, Request&);  // points it at the request it moved to
};
struct TransferDeleter {
    const TransferOps* ops = nullptr;
    void operator()(Transfer* transfer) const { ops->destroy(transfer); }
};

using u128 = unsigned __int128;

enum class HttpMethod : std::int64_t {
    Get = 0,
    Post = 1,
    Delete = 2,
    Patch = 3,
    Put = 4,
    Head = 5,
    Connect = 6,
    Options = 7,
    Trace = 8
};
enum class BodyType : std::int64_t {
    None = 0,
    Text = 1,
    JSON = 2,
    HTML = 3,
    XML = 4,
    Form = 5,  // multipart form data
    X_WWW_Form_Urlencoded = 6,
    File = 7
};
enum class AuthType : std::int64_t {
    InheritFromParent = 0,
    NoAuth = 1,
    Basic = 2,
    Token = 3,
    ApiKey = 4
};
enum class ApiKeyAddTo : std::int64_t { Header = 0, QueryParam = 1 };
enum class RequestStatus : std::int64_t {
    Initial = 0,  // never sent in this tab
    Running = 1,
    Success = 2,
    Error = 3
};
enum class RequestOptionsTab : std::int64_t {
    Parameters = 0,
    Body = 1,
    Authorization = 2,
    Headers = 3,
    Docs = 4
};
enum class RequestResponseTab : std::int64_t {
    Pretty = 0,  // shown as "Pretty", or "SSE" for an event stream
    Body = 1,    // shown as "Raw"
    Headers = 2
};
enum class CollectionOptionsTab : std::int64_t { Docs = 0, Authorization = 1 };
enum class JsonErrorKind : std::int64_t {
    None = 0,
    Illegal_Character = 1,
    Invalid_Number = 2,
    String_Not_Terminated = 3,
    Invalid_String = 4,
    Invalid_Literal = 5,
    Expected_Value = 6,
    Expected_Value_Or_Close = 7,
    Expected_String_For_Object_Key = 8,
    Expected_Colon_After_Key = 9,
    Expected_Comma_Or_Close_Brace = 10,
    Expected_Comma_Or_Close_Bracket = 11,
    Trailing_Comma = 12,
    Trailing_Content = 13
};

// The method names in enum order: what a request sends and what its method tag shows.
inline constexpr std::string_view METHOD_LABELS[] = {"GET",  "POST",    "DELETE",  "PATCH", "PUT",
                                                     "HEAD", "CONNECT", "OPTIONS", "TRACE"};

std::string_view enum_name(HttpMethod v);  // its METHOD_LABELS entry; "GET" outside the enum
std::string_view enum_name(BodyType v);
std::string_view enum_name(AuthType v);
std::string_view enum_name(ApiKeyAddTo v);
std::string_view enum_name(RequestStatus v);
std::string_view enum_name(JsonErrorKind v);

// Range checks for enumeration values read from files or the store.
template <typename E>
constexpr bool enum_in_range(std::int64_t v, E last) {
    return v >= 0 && v <= static_cast<std::int64_t>(last);
}

struct JsonErrorRecord {
    JsonErrorKind kind = JsonErrorKind::None;
    std::int64_t start = 0;
    std::int64_t end = 0;  // exclusive; an error at the end of a text lies at [length, length + 1)
    bool operator==(const JsonErrorRecord&) const = default;
};

struct QueryParam {
    std::int64_t id = 0;
    std::string key;
    std::string value;
    bool disabled = false;
    bool operator==(const QueryParam&) const = default;
};

struct RequestHeader {
    std::int64_t id = 0;
    std::string key;
    std::string value;
    bool disabled = false;
    bool operator==(const RequestHeader&) const = default;
};

struct FormField {
    std::int64_t id = 0;
    std::string key;
    std::string value;
    std::vector<std::string> file_paths;
    bool disabled = false;
    bool is_file = false;
    std::string content_type;
    bool operator==(const FormField&) const = default;
};

struct PathParamIndex {
    std::int64_t start = 0;  // byte range of one ":name" occurrence in Request::url
    std::int64_t end = 0;
    bool operator==(const PathParamIndex&) const = default;
};

struct PathParam {
    std::vector<PathParamIndex> indices;  // ascending
    std::string value;
    bool operator==(const PathParam&) const = default;
};

struct Authorization {
    AuthType type = AuthType::InheritFromParent;
    std::string basic_username;
    std::string basic_password;
    std::string bearer_token;
    std::string bearer_prefix;  // empty means "Bearer"
    std::string api_key_key;
    std::string api_key_value;
    ApiKeyAddTo api_key_add_to = ApiKeyAddTo::Header;
    bool operator==(const Authorization&) const = default;
};

// A new number for a text's version: never 0, never handed out twice in a run.
std::uint64_t text_version_next();

struct RequestBody {
    BodyType type = BodyType::None;
    std::string text;
    std::vector<FormField> structured;
    std::string binary_path;
    // Editor caches: not copied, hashed or stored.
    std::vector<TextAreaSyntaxSpan> syntax_spans;
    JsonErrorRecord json_error;
    std::uint64_t syntax_sig = 0;
    // Changed by every write of `text` outside its editor (body_text_replaced); the editor and
    // its colours key on it to take the text afresh. A new body starts with a number of its
    // own, so one made where another lived is never taken for it.
    std::uint64_t text_version = text_version_next();
    // Changes of `text` made by its editor (typing, undo), counted: with `text_version` it
    // tells whether the text is still one seen before without comparing it.
    std::uint64_t editor_edits = 0;
    // The line index of `text` when the text was made off the frame (a reformat, a read, a
    // copy), built there too and tagged with `text_version`: the editor takes it instead of
    // scanning the text. Empty otherwise.
    LineIndex line_index;
};

// After `body.text` was written outside its editor (a reformat, a copy, a reload).
inline void body_text_replaced(RequestBody& body) {
    body.text_version = text_version_next();
}

// Where a large `body.text` was made off the frame (any thread): builds its line index there,
// tagged with the body's `text_version`. A text under LINE_INDEX_AHEAD_BYTES gets none.
void body_index_ahead(RequestBody& body);

// After `body.text` was made off the frame together with `index` (built for it there): the
// editor takes the index with the text. Whatever index the body held goes off the frame.
void body_take_line_index(RequestBody& body, LineIndex index);

struct ResponseHeader {
    std::string key;  // lower-cased
    std::string value;
    bool operator==(const ResponseHeader&) const = default;
};

// One server-sent event of an event-stream response.
struct SseEvent {
    std::string type;  // "message" when the stream named none
    std::string data;
    bool operator==(const SseEvent&) const = default;
};
// The events of a stream, oldest first. A deque: it grows without moving the events already
// in it, so that the poll thread adds to a running stream's list in short steps under the
// lock that a frame takes to read it. Its block map, megabytes long for millions of events,
// lies in large pages: when it grows under the lock it costs a few faults, not thousands.
using SseEventList = std::deque<SseEvent, LargePageAllocator<SseEvent>>;

struct ResponseTime {
    std::int64_t total = 0;  // microseconds
};

struct Response {
    std::uint16_t status_code = 0;
    bool over_plaintext = false;
    bool wrap = false;
    ResponseTime time;
    std::int64_t size = 0;
    std::string data;
    // Replaced whole, never edited: the viewer's worker reads a large one without copying it.
    SharedText pretty_data;
    // The pretty text is `data` itself (a body that came formatted): `pretty_data` stays
    // empty and views show `data` for it.
    bool pretty_is_data = false;
    std::string raw_data;
    std::string raw_pretty_data;
    bool has_escaped_unicode = false;
    bool show_escaped_unicode = false;
    std::vector<ResponseHeader> headers;
    // Events of an event-stream body, oldest first, kept in step with `data` while the
    // stream runs (the last one may still be growing).
    SseEventList sse_events;
    // Bumped whenever the texts above are replaced rather than appended to (a new transfer, an
    // outcome, a cancellation), so views that index them know a grown text from a new one.
    std::uint64_t generation = 0;
    // Bumped whenever `sse_events` is emptied or replaced rather than added to (a new transfer,
    // escaped Unicode decoded at the end, a stream too large to keep). While it stays the same
    // the events already listed stay where they are and only the last one may change, so a
    // view keeps what it worked out about them when the stream ends.
    std::uint64_t events_generation = 0;
    // Why the last run failed (a time-out, a broken connection, a refused certificate), shown
    // where the status is; empty after a success, a cancel, and while a run goes on.
    std::string failure;
};

struct Collection;

// A stored authorization text that could not be read: written back unchanged while the
// collection's `auth` still equals what was read from it, so a bad row never loses data.
struct UnreadAuth {
    std::string json;
    Authorization as_read;
};

// An environment row of the store whose content could not be read; kept as it is and
// written back unchanged by the next save.
struct UnreadEnvironmentRow {
    std::string id;
    std::string name;
    std::string content_json;
};

struct Request {
    Ulid id;
    std::string name;
    HttpMethod method = HttpMethod::Get;
    std::string url;
    RequestBody body;
    std::vector<QueryParam> query_params;
    std::unordered_map<std::string, PathParam> path_params;
    std::vector<RequestHeader> headers;
    Authorization auth;
    Collection* collection = nullptr;  // JSON key "collection_id"
    std::string description;

    // Store bookkeeping of a stored request, kept by a move and never copied: the position its
    // row holds among its collection's requests (as Collection::row_position).
    mutable std::int32_t row_position = NO_ROW_POSITION;

    // Runtime state from here on: never written to JSON or the store.
    u128 modification_hash = 0;
    bool is_modified = false;
    // Opened from the index row because the stored content could not be read (the tab is
    // marked, and the next save keeps the unreadable text).
    bool content_unreadable = false;
    // A tab whose stored content is still being read off the frame: it shows only that it
    // is opening, and nothing edits, sends, saves or duplicates it until the content is in.
    bool content_loading = false;
    bool cancel_requested = false;
    // Made by the first send; owns the libcurl handles of a run (see app/http). A Running
    // request must not be moved (tab requests live on the heap), since the poll thread
    // writes to it through this.
    std::unique_ptr<Transfer, TransferDeleter> transfer;
    RequestStatus status = RequestStatus::Initial;
    Response response;
    RequestOptionsTab active_options_tab = RequestOptionsTab::Parameters;
    RequestResponseTab active_response_tab = RequestResponseTab::Pretty;
    bool query_params_bulk_edit = false;
    bool headers_bulk_edit = false;
    std::string query_params_bulk_text;
    std::string headers_bulk_text;
    // Changed whenever either bulk text is written from the rows (not by its editor).
    std::uint64_t bulk_texts_version = text_version_next();
    float height = 0.0f;
    float body_content_height = 0.0f;

    Request() = default;
    Request(Request&& other) noexcept;
    Request& operator=(Request&& other) noexcept;
    Request(const Request&) = delete;  // deep copies go through copy_request
    Request& operator=(const Request&) = delete;
    ~Request();
};

// A node of the sidebar tree. Owns its child collections (first/next chain) and its
// requests; destroying one frees the whole subtree without recursion.
struct Collection {
    Ulid id;
    std::string name;
    std::vector<Request> requests;
    Authorization auth;
    std::string description;
    Collection* parent = nullptr;
    std::unique_ptr<Collection> first;
    Collection* last = nullptr;
    std::unique_ptr<Collection> next;
    Collection* prev = nullptr;
    bool is_expanded = false;
    CollectionOptionsTab active_options_tab = CollectionOptionsTab::Docs;
    std::unique_ptr<UnreadAuth> unread_auth;  // store bookkeeping; never copied or written
    // Store bookkeeping, never copied: the position its row holds in the store (or will, once
    // the tree's writes noted so far are made); NO_ROW_POSITION when not known. Positions only
    // keep the order of a list (app/model/row_places): a delete or a move leaves its siblings'
    // rows where they are, so that a sibling with a long name is not read and written whole to
    // close the gap. Set by whatever writes or reads the row, from a const record too.
    mutable std::int32_t row_position = NO_ROW_POSITION;

    Collection() = default;
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;
    ~Collection();
};

struct Environment {
    Ulid id;
    std::string name;
    EnvironmentVariables variables;
    // Store bookkeeping: the position its row holds in the store (or will, once the tree's
    // writes noted so far are made); NO_ROW_POSITION when not known. Positions only keep the
    // order of a workspace's environments (app/model/row_places): a delete or a move leaves
    // the others' rows where they are, so that one holding a million variables is not read and
    // written whole to close the gap.
    mutable std::int32_t row_position = NO_ROW_POSITION;
};

struct Workspace {
    Ulid id;
    std::string name;
    std::vector<std::unique_ptr<Collection>> collections;  // top level, sidebar order
    std::vector<std::unique_ptr<Environment>> environments;
    Ulid selected_environment_id;
    std::vector<UnreadEnvironmentRow> unread_environments;  // store bookkeeping
};

enum class TabKind : std::int64_t { None = 0, Request = 1, Collection = 2, Environment = 3 };

// A number no other tab of this run has had (never 0): whatever is kept for a tab (its place
// in the most-recent order and the close flow, cached contents, view states, animations) is
// keyed by it, since a payload's address can be reused by a later record.
std::int64_t next_tab_serial();

// One open tab. A request tab owns its request; the other kinds point into a workspace.
struct TabItem {
    TabKind kind = TabKind::None;
    std::int64_t serial = next_tab_serial();  // moves with the tab
    std::unique_ptr<Request> request;
    Collection* collection = nullptr;
    Environment* environment = nullptr;

    // The record the tab shows (the "payload"), or nullptr for no tab. It finds the tab of a
    // record; what is kept for the tab itself goes by `serial`.
    const void* payload() const {
        switch (kind) {
            case TabKind::Request:
                return request.get();
            case TabKind::Collection:
                return collection;
            case TabKind::Environment:
                return environment;
            case TabKind::None:
                break;
        }
        return nullptr;
    }
};

}  // namespace tf
