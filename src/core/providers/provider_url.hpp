#pragma once

#include <string>
#include <string_view>

#include "core/util/error.hpp"

namespace mivora::providers {

// The form in which provider credentials store and match base URLs: an
// absolute http(s) URL without credentials, query or fragment, host in lower
// case, default port dropped, no trailing "/".
Result<std::string> normalise_provider_url(std::string_view text);

}  // namespace mivora::providers
