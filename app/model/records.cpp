/*
 * Holds the behaviour of the records that goes beyond plain data: numbering tabs and texts,
 * attaching line indexes to bodies, naming enum values, and moving and freeing requests and
 * collection trees. The two number sources are process-wide atomic counters. A body's line index
 * is tied to its text by the version number, so the text and its version must be in place before
 * an index is attached. A request's transfer holds a link back to the request, so a move has to
 * redirect it and destruction has to end it first.
 */
#include "app/model/records.h"

#include <atomic>
#include <iterator>
#include <utility>

#include "base/background_release.h"

namespace tf {

std::int64_t next_tab_serial() {
    static std::atomic<std::int64_t> counter{0};
    // Pre-increment returns the new value, so the first serial is 1 and 0 stays unused; being
    // atomic, it gives two threads calling at once different numbers.
    return ++counter;
}

// Counts separately from the tab serials, so a version and a serial may be equal and must not
// share a key space.
std::uint64_t text_version_next() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

void body_index_ahead(RequestBody& body) {
    // A short text leaves `line_index` untouched; an index from an earlier text keeps its older
    // version tag.
    if (body.text.size() < LINE_INDEX_AHEAD_BYTES) return;
    body.line_index = line_index_build(body.text, body.text_version);
}

void body_take_line_index(RequestBody& body, LineIndex index) {
    LineIndex old = std::exchange(body.line_index, std::move(index));
    // Retagged because the index may carry another number from where it was built. The body must
    // already have its final text and version.
    body.line_index.version = body.text_version;
    // Capacity, not size, is the memory held: room for 1,000,000 starts is 4,000,000 bytes. It is
    // worked out before the call, since `old` may be emptied before the other argument is
    // evaluated.
    const std::uint64_t bytes = old.starts.capacity() * sizeof(std::uint32_t);
    release_in_background_value(std::move(old), bytes);
}

std::string_view enum_name(HttpMethod v) {
    auto i = static_cast<std::int64_t>(v);
    // The value is used as an index, so METHOD_LABELS must keep the enum's order: 8 gives "TRACE",
    // 9 falls back to "GET".
    return i >= 0 && i < static_cast<std::int64_t>(std::size(METHOD_LABELS)) ? METHOD_LABELS[i]
                                                                             : "GET";
}

std::string_view enum_name(BodyType v) {
    switch (v) {
        case BodyType::None:
            return "None";
        case BodyType::Text:
            return "Text";
        case BodyType::JSON:
            return "JSON";
        case BodyType::HTML:
            return "HTML";
        case BodyType::XML:
            return "XML";
        case BodyType::Form:
            return "Form";
        case BodyType::X_WWW_Form_Urlencoded:
            return "X_WWW_Form_Urlencoded";
        case BodyType::File:
            return "File";
    }
    // Reached only by a number outside the enum. Having no `default` lets compilers warn when a
    // new enumerator has no case.
    return "None";
}

std::string_view enum_name(AuthType v) {
    switch (v) {
        case AuthType::InheritFromParent:
            return "InheritFromParent";
        case AuthType::NoAuth:
            return "NoAuth";
        case AuthType::Basic:
            return "Basic";
        case AuthType::Token:
            return "Token";
        case AuthType::ApiKey:
            return "ApiKey";
    }
    return "InheritFromParent";
}

std::string_view enum_name(ApiKeyAddTo v) {
    return v == ApiKeyAddTo::QueryParam ? "QueryParam" : "Header";
}

std::string_view enum_name(RequestStatus v) {
    switch (v) {
        case RequestStatus::Initial:
            return "Initial";
        case RequestStatus::Running:
            return "Running";
        case RequestStatus::Success:
            return "Success";
        case RequestStatus::Error:
            return "Error";
    }
    return "Initial";
}

std::string_view enum_name(JsonErrorKind v) {
    static constexpr std::string_view names[] = {"None",
                                                 "Illegal_Character",
                                                 "Invalid_Number",
                                                 "String_Not_Terminated",
                                                 "Invalid_String",
                                                 "Invalid_Literal",
                                                 "Expected_Value",
                                                 "Expected_Value_Or_Close",
                                                 "Expected_String_For_Object_Key",
                                                 "Expected_Colon_After_Key",
                                                 "Expected_Comma_Or_Close_Brace",
                                                 "Expected_Comma_Or_Close_Bracket",
                                                 "Trailing_Comma",
                                                 "Trailing_Content"};
    auto i = static_cast<std::int64_t>(v);
    // The bound is the length of `names` and must change with it: 13 gives "Trailing_Content", 14
    // gives "None".
    return i >= 0 && i < 14 ? names[i] : "None";
}

// Written by hand because the transfer must learn the new address. A member added to Request must
// be added here too, or a move silently resets it to its default.
Request::Request(Request&& o) noexcept
    : id(o.id),
      name(std::move(o.name)),
      method(o.method),
      url(std::move(o.url)),
      body(std::move(o.body)),
      query_params(std::move(o.query_params)),
      path_params(std::move(o.path_params)),
      headers(std::move(o.headers)),
      auth(std::move(o.auth)),
      collection(o.collection),
      description(std::move(o.description)),
      row_position(o.row_position),
      modification_hash(o.modification_hash),
      is_modified(o.is_modified),
      content_unreadable(o.content_unreadable),
      content_loading(o.content_loading),
      cancel_requested(o.cancel_requested),
      transfer(std::move(o.transfer)),
      status(o.status),
      response(std::move(o.response)),
      active_options_tab(o.active_options_tab),
      active_response_tab(o.active_response_tab),
      query_params_bulk_edit(o.query_params_bulk_edit),
      headers_bulk_edit(o.headers_bulk_edit),
      query_params_bulk_text(std::move(o.query_params_bulk_text)),
      headers_bulk_text(std::move(o.headers_bulk_text)),
      bulk_texts_version(o.bulk_texts_version),
      height(o.height),
      body_content_height(o.body_content_height) {
    // Runs once all members are in place, so the transfer is pointed at a complete request.
    if (transfer) transfer.get_deleter().ops->rebind(*transfer, *this);
}

Request& Request::operator=(Request&& o) noexcept {
    if (this != &o) {
        // Destroying and rebuilding in place reuses the move constructor's member list and ends
        // this request's own transfer first. Without the self check the source would be destroyed
        // before it was read.
        this->~Request();
        new (this) Request(std::move(o));
    }
    return *this;
}

// The transfer goes first: the poll thread lets go of this request before anything else
// of it is freed.
Request::~Request() {
    // Members are destroyed in reverse order of declaration, so without this `response` would be
    // freed while the poll thread could still write to it.
    transfer.reset();
}

Collection::~Collection() {
    // Children and siblings are freed from an explicit stack: deep trees and long sibling
    // chains must not recurse through destructors.
    std::vector<std::unique_ptr<Collection>> pending;
    // Taking `next` as well means that destroying a collection also frees the siblings after it;
    // to remove just one, its `next` must be moved out beforehand.
    if (first) pending.push_back(std::move(first));
    if (next) pending.push_back(std::move(next));
    while (!pending.empty()) {
        std::unique_ptr<Collection> c = std::move(pending.back());
        pending.pop_back();
        // Both links are emptied before `c` goes out of scope, so its own destructor finds nothing
        // to push and the nesting stays one level deep.
        if (c->first) pending.push_back(std::move(c->first));
        if (c->next) pending.push_back(std::move(c->next));
    }
}

}  // namespace tf
