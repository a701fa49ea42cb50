#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/util/cancellation.hpp"
#include "core/util/environment.hpp"
#include "core/util/repository_provider.hpp"

namespace mivora::net {

// A token stored for one provider instance; `url` is in normalised form.
struct ProviderCredential {
    RepositoryProvider provider = RepositoryProvider::GitHub;
    std::string url;
    std::string token;

    bool operator==(const ProviderCredential&) const = default;
};

// What every network operation receives from the command or host call that starts it.
struct ClientSettings {
    std::vector<ProviderCredential> credentials;  // in configuration-file order
    std::optional<std::string> skillsmp_base_url;
    std::optional<std::string> skillsmp_api_key;
    std::optional<std::string> github_token;
    std::optional<std::string> repository_token;
    std::optional<std::string> proxy;
    // The environment as the operation's starter read it (tokens, API base
    // overrides); the network code never reads the live environment.
    Environment environment;
    // Set by whoever may cancel the operation (Ctrl+C, a closing screen); a
    // transfer in progress ends soon after, with an error.
    const CancellationFlag* cancellation = nullptr;
};

}  // namespace mivora::net
