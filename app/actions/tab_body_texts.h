// The body text of each open request tab as a shared read-only text, for the threads that
// write a save of it out (the session's saving thread, the store's writer) or work on it
// (Format, the cURL command). A save that meets a body unlike the tab's last shared one makes
// a new one (one copy, in large pages); every later save shares it until the body changes
// again, so that a save of a tab whose body did not change copies no body, however large.
// Main thread only.
//
// A body of MODIFIED_CHECK_IN_STEPS_FROM bytes or more is neither compared nor copied nor
// hashed whole on one frame. After an edit of its request, the request's hash (which tells
// whether it is still modified) and the body's shared copy are made over the next frames, a
// step of MODIFIED_CHECK_STEP_BYTES a frame (`tab_body_steps_advance`): the body is compared
// with the copy its saves share, and copied anew, into room a thread made ready (each fresh
// page costs a fault, which that thread pays), only once it differs. What they made is known
// while no edit follows, so that the session's save takes the hash and the copy as they are.
// The session's scheduled save waits for the steps (`tab_bodies_ready`); a save that cannot
// wait (a structural change, Ctrl+S, the save at quit) ends them at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/model/records.h"
#include "app/model/request_copy.h"

namespace tf {

// The body text of `r`, the request of open tab `serial`, as it is now.
std::shared_ptr<const std::string> tab_body_text(std::int64_t serial, const Request& r);

// Shared copies of the large form values of `r`, the request of open tab `serial`, as they are
// now (empty when it has none): the tab's own while no edit came since they were made, else
// copied now and kept for the tab's next saves and sends.
SharedFormValues tab_form_values(std::int64_t serial, const Request& r);

// `values`, shared copies of the large form values of `r` (the request of open tab `serial`) as
// they are now, made off the frame when the tab was filled, are the ones its saves and sends
// share from now on.
void tab_form_values_set(std::int64_t serial, SharedFormValues values, const Request& r);

// A copy of `r`, the request of open tab `serial`, sharing that tab's body text and large form
// values.
std::shared_ptr<const RequestCopy> tab_request_copy(std::int64_t serial, const Request& r);

// The serial of the open tab that shows `r`; 0 when none does.
std::int64_t tab_serial_of(const Request& r);

// `text`, equal to the body of `r` (the request of open tab `serial`) as it is now, is the one
// the tab's saves share from now on; `hash`: the hash of `r`, when it is known.
void tab_body_text_set(std::int64_t serial, std::shared_ptr<const std::string> text,
                       const Request& r, std::optional<u128> hash = std::nullopt);

// The hash of `r`, the request of tab `serial`, when it is known without hashing its large
// body (made by the steps, or given with its text).
std::optional<u128> tab_body_known_hash(std::int64_t serial, const Request& r);

// After an edit of `r`, the request of tab `serial` (request_mark_edited): what was known of
// its body goes, and a large body's steps start (again). Steps of a body that became small
// stop.
void tab_body_edited(std::int64_t serial, Request& r);

// Takes the steps under way `budget` bytes of body further each; those that end set what is
// known of their body and, when they followed an edit, their request's modified mark.
void tab_body_steps_advance(std::size_t budget);
// Ends every step under way at once.
void tab_body_steps_finish();
bool tab_body_steps_under_way();

// Whether the hash and the shared copy of every open tab's large body are known (a save then
// hashes and copies none); steps start for those that are not.
bool tab_bodies_ready();

// The room each copy of a large body is made in: its length and a little to grow by, as a
// body that is typed into meanwhile needs.
std::size_t tab_body_room_for(std::size_t size);

}  // namespace tf
