/*
 * Turns a typed provider base URL into the one canonical string under which credentials are stored
 * and matched. The text is trimmed and parsed with curl's URL API, then refused unless it is http
 * or https with a host and carries no user, password, query or fragment. The host is then
 * lower-cased, trailing slashes are cut from the path, and curl serialises the result without a
 * port equal to the scheme's default. The CURLU handle is held by a unique_ptr, so it is freed on
 * every return path.
 */
#include "core/providers/provider_url.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>

namespace mivora::providers {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// The part's text, or nothing when the URL does not have it.
std::optional<std::string> get_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    // curl allocates the returned text, so it is copied into a std::string and released with
    // curl_free; a part curl reports as absent becomes nullopt.
    char* value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) {
        return std::nullopt;
    }
    std::string text(value);
    curl_free(value);
    return text;
}

void strip_trailing_slashes(std::string& text) {
    while (text.ends_with('/')) text.pop_back();
}

}  // namespace

Result<std::string> normalise_provider_url(std::string_view text) {
    // All-whitespace or empty input leaves first at npos and trimmed empty, and curl then rejects
    // the empty URL as not absolute.
    auto first = text.find_first_not_of(kWhiteSpace);
    std::string trimmed;
    if (first != std::string_view::npos) {
        trimmed = std::string(text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1));
    }
    constexpr const char* kNotAbsolute = "provider URL must be an absolute HTTP(S) URL";

    UrlHandle url(curl_url());
    if (!url) return fail(kNotAbsolute, Error("out of memory"));
    if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, trimmed.c_str(), 0);
        code != CURLUE_OK) {
        return fail(kNotAbsolute, Error(curl_url_strerror(code)));
    }
    auto scheme = get_part(url.get(), CURLUPART_SCHEME);
    auto host = get_part(url.get(), CURLUPART_HOST);
    // An empty host string is refused as well as a missing one, so only a URL with a named host
    // passes.
    if (!scheme || (*scheme != "http" && *scheme != "https") || !host || host->empty()) {
        return fail(kNotAbsolute);
    }
    if (get_part(url.get(), CURLUPART_USER) || get_part(url.get(), CURLUPART_PASSWORD) ||
        get_part(url.get(), CURLUPART_QUERY) || get_part(url.get(), CURLUPART_FRAGMENT)) {
        return fail("provider URL must not contain credentials, a query, or a fragment");
    }

    // Host names compare without regard to case; older curl keeps them as typed.
    std::string lower = *host;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    curl_url_set(url.get(), CURLUPART_HOST, lower.c_str(), 0);
    std::string path = get_part(url.get(), CURLUPART_PATH).value_or("");
    strip_trailing_slashes(path);
    curl_url_set(url.get(), CURLUPART_PATH, path.empty() ? "/" : path.c_str(), 0);

    auto serialised = get_part(url.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
    if (!serialised) return fail(kNotAbsolute);
    strip_trailing_slashes(*serialised);
    return *serialised;
}

}  // namespace mivora::providers
