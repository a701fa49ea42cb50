#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/marketplace/records.hpp"
#include "core/net/client_settings.hpp"
#include "core/net/http_transport.hpp"
#include "core/util/error.hpp"

namespace mivora::marketplace {

inline constexpr std::string_view kDefaultApiBase = "https://skillsmp.com/api/v1";
inline constexpr std::string_view kApiKeyVariable = "SKILLSMP_API_KEY";

struct SkillsMpSearchParams {
    std::string q;
    std::optional<std::uint32_t> page = {};
    std::optional<std::uint32_t> limit = {};
    std::optional<std::string> sort_by = {};
    std::optional<std::string> category = {};
    std::optional<std::string> occupation = {};
};

// `skillsmp_base_url` without trailing "/" characters, or the public API base.
std::string api_base(const net::ClientSettings& settings);

// `skillsmp_api_key`, else SKILLSMP_API_KEY from the settings' environment
// when it is valid UTF-8. Unlike provider tokens, an empty key is a key.
std::optional<std::string> api_key(const net::ClientSettings& settings);

// The keyword search: works without a key.
Result<SkillsMpSearchApiResponse> search(const SkillsMpSearchParams& params,
                                         const net::ClientSettings& settings,
                                         net::HttpTransport& transport);

// The AI search: fails before any request when no key is known.
Result<SkillsMpAiSearchApiResponse> ai_search(std::string_view q,
                                              const net::ClientSettings& settings,
                                              net::HttpTransport& transport);

// The same through a native client made from the settings for this one request.
Result<SkillsMpSearchApiResponse> search(const SkillsMpSearchParams& params,
                                         const net::ClientSettings& settings);
Result<SkillsMpAiSearchApiResponse> ai_search(std::string_view q,
                                              const net::ClientSettings& settings);

}  // namespace mivora::marketplace
