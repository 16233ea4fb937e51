// The modification hash of a request: 128-bit XXH3 over its persistent contents, the
// baseline against which a tab's request is marked modified and which the saved session
// carries across restarts.
//
// The stream puts a length before every variable-length text and a count before every
// list, so that text moved from one field to the next (or a row moved from one list to
// the next) changes the hash; path parameters go in sorted by name, so the hash does not
// depend on the map's storage order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/model/records.h"

struct XXH3_state_s;

namespace tf {

// The process-wide streaming state (seed 0, default secret). Created at start-up before
// any record is hashed, freed at exit; only the thread that created it hashes with it.
extern XXH3_state_s* request_hash_state;
bool request_hash_state_create();
void request_hash_state_free();

// Hash of `r`'s persistent contents; leaves the state reset. Any thread: other threads than
// the state's creator (the start-up's record loader, the import thread), and every thread
// while it has not been created (tools, tests), use a state of their own.
u128 hash_request(const Request& r);

// The bytes of request bodies this thread has hashed so far (by hash_request and by
// RequestHashSteps): what the tests count to show that a keystroke does not hash a large body.
std::uint64_t request_body_bytes_hashed();

// hash_request made in steps, for a body too large to hash within one frame: `start` takes
// everything but the body's bytes, each `advance` at most `budget` of them, and once
// `advance` returns true `value()` equals hash_request of the request (as long as nothing of
// it changed between the steps; a body whose length changed is taken from its start again).
// It keeps a streaming state of its own.
class RequestHashSteps {
public:
    RequestHashSteps();
    void start(const Request& r);
    bool advance(const Request& r, std::size_t budget);
    bool done() const { return done_; }
    u128 value() const { return value_; }

private:
    struct Free {
        void operator()(XXH3_state_s* s) const;
    };
    std::unique_ptr<XXH3_state_s, Free> state_;
    std::size_t at_ = 0, size_ = 0;
    bool done_ = false;
    u128 value_ = 0;
};

// Hash of everything hash_request feeds but the body's bytes (the body's length included): a
// request whose body is known not to have changed still hashes as it did while this is the
// same. Never equal to a request's hash by design, only to another of its kind.
u128 hash_request_without_body_bytes(const Request& r);

// 128-bit XXH3 of a text (seed 0), for fingerprints that are not request hashes.
u128 hash_text(std::string_view text);

// The text form: 32 lower-case hexadecimal digits, upper half first ("%016x%016x").
std::string hash_to_text(u128 h);

}  // namespace tf
