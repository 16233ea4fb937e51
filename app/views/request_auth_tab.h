// The authorization editor of a request or a collection: the type dropdown and the fields of
// the chosen type, or a note on what is sent. The six texts are edited through the editor's
// buffers, which every record's editor shares. The request's Authorization tab and the
// collection tab both draw it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/model/records.h"

namespace tf {

inline constexpr std::uint32_t AUTH_TYPE_POPUP_ID = 0x3db9e6e2;

// Loads the six buffers from `auth`.
void set(const Authorization& auth);
// Reloads every buffer that differs from its field of `auth`. Edits copy a buffer into its
// field at once, so a difference means the record changed elsewhere (another record shown,
// a reopened request whose edits were discarded): the record wins.
void auth_buffers_sync(const Authorization& auth);

// One input row; true when the text changed this frame.
bool draw_auth_field(std::uint32_t key, std::string* buffer, std::string_view placeholder,
                     bool masked);

// Edits `auth`, the authorization of the record `owner` (whose id the fields' ids hold);
// `inherits_from` is the first collection an InheritFromParent record takes its type from
// (a request's collection, a collection's parent; null for none). Returns true when `auth`
// changed this frame: the caller marks or saves its record.
bool draw_authorization_editor(Authorization& auth, Ulid owner, const Collection* inherits_from);

// The request's tab: the editor on `request.auth`; an edit marks the request edited.
void draw_request_authorization_tab(Request& request);

// The note of an InheritFromParent record: what the collections from `first` up give it.
std::string inherited_auth_note(const Collection* first);
std::string inherited_auth_note(const Request& request);

}  // namespace tf
