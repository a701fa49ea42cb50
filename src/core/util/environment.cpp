/*
 * Copies the process environment into an ordered map once, then serves lookups, sets and removals
 * from that copy only, without writing back to the real environment.
 */
#include "core/util/environment.hpp"

#include <cstring>

extern char** environ;

namespace mivora {

Environment Environment::capture() {
    Environment environment;
    // A null environ gives an empty map. An entry without '=' is skipped, and only the first '='
    // splits, so "A=b=c" gives A with value "b=c". With duplicate names, emplace keeps the first.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals == nullptr) continue;
        environment.variables_.emplace(std::string(*entry, static_cast<std::size_t>(equals - *entry)), std::string(equals + 1));
    }
    return environment;
}

void Environment::set(std::string name, std::string value) {
    variables_.insert_or_assign(std::move(name), std::move(value));
}

void Environment::unset(std::string_view name) {
    auto it = variables_.find(name);
    if (it != variables_.end()) variables_.erase(it);
}

std::optional<std::string> Environment::get(std::string_view name) const {
    auto it = variables_.find(name);
    if (it == variables_.end()) return std::nullopt;
    return it->second;
}

}  // namespace mivora
