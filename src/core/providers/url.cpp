/*
 * Breaks URLs apart for provider handling. libcurl parses any scheme; scheme and host are read
 * back lower-cased and the other parts raw. path_segments splits and decodes a path, and
 * effective_port fills in the default port for http and https.
 */
#include "core/providers/url.hpp"

#include <curl/curl.h>

#include <memory>

#include "core/net/url_text.hpp"
#include "core/util/ascii.hpp"
#include "core/util/utf8.hpp"

namespace mivora::providers {
namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

std::optional<std::string> url_part(CURLU* handle, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || value == nullptr) {
        return std::nullopt;
    }
    std::string text(value);
    curl_free(value);
    return text;
}

}  // namespace

Result<ParsedUrl> parse_url(std::string_view text) {
    UrlHandle handle(curl_url());
    if (!handle) return fail("out of memory");
    // curl_url_set needs a NUL-terminated string, which a string_view does not guarantee.
    std::string owned(text);
    CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, owned.c_str(),
                                  CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK) return fail(curl_url_strerror(code));
    ParsedUrl url;
    // A part curl does not return becomes an empty string here, while port, query and fragment
    // stay nullopt.
    url.scheme = ascii_lower(url_part(handle.get(), CURLUPART_SCHEME).value_or(""));
    url.host = ascii_lower(url_part(handle.get(), CURLUPART_HOST).value_or(""));
    url.port = url_part(handle.get(), CURLUPART_PORT);
    url.path = url_part(handle.get(), CURLUPART_PATH).value_or("");
    url.query = url_part(handle.get(), CURLUPART_QUERY);
    url.fragment = url_part(handle.get(), CURLUPART_FRAGMENT);
    url.has_credentials = url_part(handle.get(), CURLUPART_USER).has_value() ||
                          url_part(handle.get(), CURLUPART_PASSWORD).has_value();
    return url;
}

std::vector<std::string> path_segments(std::string_view path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    // Example: "/a//b%20c/" skips the empty pieces at indexes 0, 3 and 10 and yields "a" and "b
    // c"; the <= bound still visits a last segment that has no trailing slash.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start)
            segments.push_back(utf8::lossy(net::percent_decode(path.substr(start, end - start))));
        start = end + 1;
    }
    return segments;
}

std::string effective_port(const ParsedUrl& url) {
    // An explicit port is returned as curl gives it, and a scheme other than http or https with no
    // port gives "".
    if (url.port) return *url.port;
    if (url.scheme == "https") return "443";
    if (url.scheme == "http") return "80";
    return "";
}

}  // namespace mivora::providers
