#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/error.hpp"
#include "core/util/version.hpp"

namespace mivora::net {

inline constexpr std::string_view kUserAgent = "mivora/" MIVORA_VERSION_TEXT;

using HeaderList = std::vector<std::pair<std::string, std::string>>;  // names in lower case
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string url;  // absolute, without the query pairs
    HeaderList headers;
    QueryPairs query;
    // A transport may stop reading once the body is longer than this and
    // return what it has read (more than max_body_bytes bytes); the caller
    // reports the limit. Transports that cannot stop early return the whole body.
    std::optional<std::uint64_t> max_body_bytes;
};

// The one way repository and marketplace clients reach the network: the
// native libcurl client, or a host object's `get`. Used by one thread at a time.
class HttpTransport {
  public:
    virtual ~HttpTransport() = default;
    // The complete body of a successful GET, or the failure's message.
    virtual Result<std::string> get(const HttpRequest& request) = 0;
};

}  // namespace mivora::net
