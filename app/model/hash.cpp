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

bool request_hash_state_create() {
    if (!request_hash_state) request_hash_state = XXH3_createState();
    if (!request_hash_state) return false;
    g_state_thread = std::this_thread::get_id();
    XXH3_128bits_reset(request_hash_state);
    return true;
}

void request_hash_state_free() {
    if (request_hash_state) XXH3_freeState(request_hash_state);
    request_hash_state = nullptr;
}

namespace {

class Feed {
public:
    explicit Feed(XXH3_state_t* s) : s_(s) {}
    void byte(std::int64_t v) {
        auto b = static_cast<unsigned char>(v & 0xFF);
        XXH3_128bits_update(s_, &b, 1);
    }
    void flag(bool v) { byte(v ? 1 : 0); }
    void u64(std::uint64_t v) {
        unsigned char b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        XXH3_128bits_update(s_, b, 8);
    }
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    // Length first, so that no text can run into the next field.
    void text(std::string_view t) {
        u64(t.size());
        if (!t.empty()) XXH3_128bits_update(s_, t.data(), t.size());
    }
    void count(std::size_t n) { u64(n); }

private:
    XXH3_state_t* s_;
};

void feed_request(Feed& f, const Request& r) {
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
    f.text(r.body.text);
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
    if (!s || std::this_thread::get_id() != g_state_thread) {
        // Made once per thread: an import hashes every request it builds.
        thread_local StatePtr own(XXH3_createState(), XXH3_freeState);
        s = own.get();
        if (!s) return 0;
    }
    XXH3_128bits_reset(s);
    Feed f(s);
    feed_request(f, r);
    XXH128_hash_t digest = XXH3_128bits_digest(s);
    XXH3_128bits_reset(s);
    return (static_cast<u128>(digest.high64) << 64) | digest.low64;
}

u128 hash_text(std::string_view text) {
    const XXH128_hash_t digest = XXH3_128bits(text.data(), text.size());
    return (static_cast<u128>(digest.high64) << 64) | digest.low64;
}

std::string hash_to_text(u128 h) {
    return u128_to_hex(h);
}

}  // namespace tf
