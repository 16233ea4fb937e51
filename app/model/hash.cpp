/*
 * Hashes a request to 128 bits by feeding its fields to XXH3 as one stream: the head, the body's
 * bytes, then the tail. The stream can be fed in one pass or in budgeted steps, and both give the
 * same value because they use the same feeding functions in the same order. The one-pass hash uses
 * the shared state on the thread that created it and a thread-local state elsewhere, so no two
 * threads feed the same state. A result of 0 also stands for a state that could not be allocated.
 */
#include "app/model/hash.h"

#include <xxhash.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "base/text.h"

namespace tf {

XXH3_state_s* request_hash_state = nullptr;

namespace {
// The thread that created request_hash_state.
std::thread::id g_state_thread;
}  // namespace

// A repeated call keeps the existing state but makes the calling thread its owner. Returns false
// only when the state cannot be allocated.
bool request_hash_state_create() {
    if (!request_hash_state) request_hash_state = XXH3_createState();
    if (!request_hash_state) return false;
    g_state_thread = std::this_thread::get_id();
    XXH3_128bits_reset(request_hash_state);
    return true;
}

void request_hash_state_free() {
    if (request_hash_state) XXH3_freeState(request_hash_state);
    // Cleared so that a second free does nothing and hash_request falls back to a state of its own
    // thread.
    request_hash_state = nullptr;
}

namespace {

class Feed {
public:
    explicit Feed(XXH3_state_t* s) : s_(s) {}
    // Only the low 8 bits are fed, so values must lie within 0 to 255 to stay distinct.
    void byte(std::int64_t v) {
        auto b = static_cast<unsigned char>(v & 0xFF);
        XXH3_128bits_update(s_, &b, 1);
    }
    void flag(bool v) { byte(v ? 1 : 0); }
    void u64(std::uint64_t v) {
        unsigned char b[8];
        // Lowest byte first on every machine: 258 is fed as 2, 1 and six zeros.
        for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        XXH3_128bits_update(s_, b, 8);
    }
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    // Length first, so that no text can run into the next field.
    void text(std::string_view t) {
        // Thus "ab", "c" and "a", "bc" give different streams, although their letters joined are
        // the same.
        u64(t.size());
        if (!t.empty()) XXH3_128bits_update(s_, t.data(), t.size());
    }
    void count(std::size_t n) { u64(n); }

private:
    XXH3_state_t* s_;
};

// Counted per thread and never reset here, so a caller measures work by the difference between two
// readings.
thread_local std::uint64_t t_body_bytes_hashed = 0;

void feed_body_bytes(XXH3_state_t* s, std::string_view bytes) {
    if (bytes.empty()) return;
    XXH3_128bits_update(s, bytes.data(), bytes.size());
    t_body_bytes_hashed += bytes.size();
}

u128 digest_of(XXH3_state_t* s) {
    const XXH128_hash_t digest = XXH3_128bits_digest(s);
    return (static_cast<u128>(digest.high64) << 64) | digest.low64;
}

// Everything before the body's bytes (the body's length last), then the body's bytes, then
// feed_request_tail: the same stream as one pass, so a hash made in steps equals hash_request.
void feed_request_head(Feed& f, const Request& r) {
    // The order of these calls is part of the hash: moving, adding or leaving out a field changes
    // the value of every request.
    f.text(r.name);
    f.byte(static_cast<std::int64_t>(r.method));
    f.text(r.url);
    f.count(r.query_params.size());
    for (const QueryParam& q : r.query_params) {
        f.text(q.key);
        f.flag(q.disabled);
        f.text(q.value);
    }
    f.count(r.headers.size());
    for (const RequestHeader& h : r.headers) {
        f.text(h.key);
        f.flag(h.disabled);
        f.text(h.value);
    }
    // Sorted by name: the same contents give the same hash whatever the map's layout.
    std::vector<const std::pair<const std::string, PathParam>*> params;
    // Pointers avoid copying the entries; they stay good because the map is not changed while they
    // are in use.
    params.reserve(r.path_params.size());
    for (const auto& entry : r.path_params) params.push_back(&entry);
    std::sort(params.begin(), params.end(), [](auto* a, auto* b) { return a->first < b->first; });
    f.count(params.size());
    for (const auto* entry : params) {
        f.text(entry->first);
        f.text(entry->second.value);
        f.count(entry->second.indices.size());
        for (const PathParamIndex& i : entry->second.indices) {
            f.i64(i.start);
            f.i64(i.end);
        }
    }
    f.byte(static_cast<std::int64_t>(r.auth.type));
    f.text(r.auth.basic_username);
    f.text(r.description);
    f.text(r.auth.basic_password);
    f.text(r.auth.bearer_token);
    f.text(r.auth.bearer_prefix);
    f.text(r.auth.api_key_key);
    f.text(r.auth.api_key_value);
    f.byte(static_cast<std::int64_t>(r.auth.api_key_add_to));
    f.byte(static_cast<std::int64_t>(r.body.type));
    // The length goes here so that the raw bytes can follow in pieces of any size, and so that the
    // hash without body bytes still notices a change of length.
    f.u64(r.body.text.size());
}

// What follows the body's bytes.
void feed_request_tail(Feed& f, const Request& r) {
    f.count(r.body.structured.size());
    for (const FormField& ff : r.body.structured) {
        f.text(ff.key);
        f.flag(ff.disabled);
        f.flag(ff.is_file);
        f.text(ff.value);
        f.count(ff.file_paths.size());
        for (const std::string& p : ff.file_paths) f.text(p);
        f.text(ff.content_type);
    }
    f.text(r.body.binary_path);
}

}  // namespace

u128 hash_request(const Request& r) {
    using StatePtr = std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)>;
    XXH3_state_t* s = request_hash_state;
    // An XXH3 state must not be used by two threads at once, so every thread but the owner takes
    // its own.
    if (!s || std::this_thread::get_id() != g_state_thread) {
        // Made once per thread: an import hashes every request it builds.
        thread_local StatePtr own(XXH3_createState(), XXH3_freeState);
        s = own.get();
        if (!s) return 0;
    }
    XXH3_128bits_reset(s);
    Feed f(s);
    feed_request_head(f, r);
    feed_body_bytes(s, r.body.text);
    feed_request_tail(f, r);
    const u128 h = digest_of(s);
    XXH3_128bits_reset(s);
    return h;
}

std::uint64_t request_body_bytes_hashed() {
    return t_body_bytes_hashed;
}

void RequestHashSteps::Free::operator()(XXH3_state_s* s) const {
    XXH3_freeState(s);
}

RequestHashSteps::RequestHashSteps() : state_(XXH3_createState()) {}

void RequestHashSteps::start(const Request& r) {
    done_ = false;
    value_ = 0;
    at_ = 0;
    size_ = r.body.text.size();
    // Without a state nothing is fed here, and advance hashes the whole request in one go.
    if (!state_) return;
    XXH3_128bits_reset(state_.get());
    Feed f(state_.get());
    feed_request_head(f, r);
}

bool RequestHashSteps::advance(const Request& r, std::size_t budget) {
    if (done_) return true;
    // A body that changed its length since the start is hashed from its beginning again.
    if (r.body.text.size() != size_) start(r);
    if (!state_) {
        value_ = hash_request(r);
        done_ = true;
        return true;
    }
    // A body of 10 bytes with a budget of 4 is fed as 4, 4 and 2, and the third call returns true.
    // An empty body finishes on the first call; a budget of 0 makes no progress while bytes
    // remain.
    const std::size_t n = std::min(budget, size_ - at_);
    feed_body_bytes(state_.get(), std::string_view(r.body.text).substr(at_, n));
    at_ += n;
    if (at_ < size_) return false;
    Feed f(state_.get());
    feed_request_tail(f, r);
    value_ = digest_of(state_.get());
    done_ = true;
    return true;
}

// Requests that differ only in body text of equal length get the same value. Skipping the bytes
// keeps the cost independent of the body's size.
u128 hash_request_without_body_bytes(const Request& r) {
    using StatePtr = std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)>;
    thread_local StatePtr own(XXH3_createState(), XXH3_freeState);
    if (!own) return 0;
    XXH3_128bits_reset(own.get());
    Feed f(own.get());
    feed_request_head(f, r);
    feed_request_tail(f, r);
    return digest_of(own.get());
}

u128 hash_text(std::string_view text) {
    const XXH128_hash_t digest = XXH3_128bits(text.data(), text.size());
    return (static_cast<u128>(digest.high64) << 64) | digest.low64;
}

std::string hash_to_text(u128 h) {
    return u128_to_hex(h);
}

}  // namespace tf
