#include "app/actions/body_variables.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>

#include "app/actions/app_state.h"
#include "app/http/variables.h"
#include "app/store/repository.h"
#include "app/store/store.h"
#include "base/text.h"

namespace tf {

namespace {

// A body naming more variables than this has every variable a lookup can return copied.
constexpr std::size_t NAMES_COPIED_BY_NAME = 4096;

using PlaceholderNames = std::optional<std::unordered_set<std::string_view>>;

// The names the placeholders of `texts` use (views into them), or nothing when they are too
// many to pick the variables by. The scan is the one resolving makes.
PlaceholderNames placeholder_names(std::span<const std::string_view> texts) {
    std::unordered_set<std::string_view> names;
    for (const std::string_view body : texts) {
        std::size_t from = 0;
        for (;;) {
            const std::size_t open = body.find("{{", from);
            if (open == std::string_view::npos) break;
            const std::optional<Placeholder> p = next_placeholder(body, open);
            if (!p) break;
            names.insert(p->name);
            if (names.size() > NAMES_COPIED_BY_NAME) return std::nullopt;
            from = p->end;
        }
    }
    return names;
}

// Only the variables of `env` resolving a body of the placeholders `names` can return, in
// their order.
Environment lookup_copy(const Environment& env, const PlaceholderNames& names) {
    Environment copy;
    for (const EnvironmentVariableField& v : env.variables) {
        if (!variable_counts(v)) continue;
        if (names && !names->contains(trim(v.variable))) continue;
        copy.variables.push_back(v);
    }
    return copy;
}

}  // namespace

void BodyVariables::gather(const Environment* env, std::string_view body) {
    gather(env, std::span<const std::string_view>(&body, 1));
}

void BodyVariables::gather(const Environment* env, std::span<const std::string_view> texts) {
    if (env && store_in_step(env->row_position)) {
        stored_environment_ = env->id;
        read_point_ = store_read_point();
        connection_.open_at(read_point_, store_file_of(state.records.store.get()));
        return;
    }
    copy_from_records(env, texts);
}

void BodyVariables::copy_from_records(const Environment* env, std::string_view body) {
    copy_from_records(env, std::span<const std::string_view>(&body, 1));
}

void BodyVariables::copy_from_records(const Environment* env,
                                      std::span<const std::string_view> texts) {
    read_point_.reset();
    environment_.reset();
    if (!env) return;
    // One lookup per name in the environment's index: the variable each name resolves to.
    Environment copy;
    std::unordered_set<std::string_view> seen;
    for (const std::string_view body : texts) {
        if (body.find("{{") == std::string_view::npos) continue;
        for (auto p = next_placeholder(body, 0); p; p = next_placeholder(body, p->end)) {
            if (p->name.empty() || !seen.insert(p->name).second) continue;
            if (const std::optional<std::string_view> value =
                    lookup_environment_variable(p->name, env))
                copy.variables.push_back({0, std::string(p->name), std::string(*value), false});
        }
    }
    if (!seen.empty()) environment_ = std::move(copy);
}

bool BodyVariables::read(std::string_view body) {
    return read(std::span<const std::string_view>(&body, 1));
}

bool BodyVariables::read(std::span<const std::string_view> texts) {
    if (!read_point_) return true;
    const PlaceholderNames names = placeholder_names(texts);
    if (names && names->empty()) {
        // No placeholder: nothing to wait for.
        read_point_->cancel();
        return true;
    }
    std::optional<Environment> stored;
    bool read = false;
    {
        std::unique_lock<std::mutex> hold;
        if (sqlite3* db = connection_.get(hold))
            read = store_read_environment(db, stored_environment_, stored) == Result_Code::Ok;
    }
    connection_.close();
    if (!read || !stored) return false;
    environment_ = lookup_copy(*stored, names);
    return true;
}

}  // namespace tf
