#include "app/logic/env_overrides.h"

#include <string_view>
#include <unordered_map>

#include "base/text.h"

namespace tf {

std::vector<bool> environment_override_flags(std::span<const EnvironmentVariableField> variables) {
    std::vector<bool> overridden(variables.size(), false);
    // Trimmed key -> the latest counted variable with it; the keys are views into `variables`.
    std::unordered_map<std::string_view, std::size_t> latest;
    for (std::size_t i = 0; i < variables.size(); ++i) {
        const EnvironmentVariableField& v = variables[i];
        if (v.disabled) continue;
        const std::string_view key = trim(v.variable);
        if (key.empty() || trim(v.value).empty()) continue;
        const auto [it, inserted] = latest.try_emplace(key, i);
        if (!inserted) {
            overridden[it->second] = true;
            it->second = i;
        }
    }
    return overridden;
}

}  // namespace tf
