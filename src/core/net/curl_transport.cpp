/*
 * Implements HttpTransport on top of a libcurl easy handle. make_native_transport initialises
 * libcurl once per process and wraps a fresh handle together with the proxy and cancellation flag
 * from the settings. Each CurlTransport owns one handle, which every get resets and configures
 * again. A get validates and builds the header list and sets TLS checks against a CA bundle linked
 * into the binary, along with redirects, timeouts and a cancellation callback. It collects the
 * body into a BodySink that stops one byte past the request's limit, then maps libcurl outcomes to
 * Result errors, passing URLs and curl detail through server_text.
 */
#include "core/net/curl_transport.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdint>
#include <mutex>

#include "core/net/server_text.hpp"
#include "core/net/url_text.hpp"

// These are the bounds of the CA bundle embedded in the binary. Its length is end minus start.
extern "C" const char mivora_ca_bundle_start[];
extern "C" const char mivora_ca_bundle_end[];

namespace mivora::net {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct BodySink {
    std::string body;
    std::optional<std::uint64_t> limit;
    // Separates an abort made at the limit from any other write error.
    bool stopped_at_limit = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    size_t length = size * count;
    if (sink->limit) {
        // Keep exactly one byte past the limit so the caller sees it was
        // exceeded, then abort the transfer instead of buffering the rest.
        std::uint64_t room = *sink->limit + 1 - sink->body.size();
        if (length >= room) {
            sink->body.append(data, static_cast<size_t>(room));
            sink->stopped_at_limit = true;
            // Returning fewer bytes than offered makes libcurl stop with CURLE_WRITE_ERROR, which
            // get recognises through stopped_at_limit.
            return 0;
        }
    }
    sink->body.append(data, length);
    return length;
}

// An HTTP token: a name with a separator or a control character in it would
// split or forge the header line.
bool is_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Besides letters and digits, only these token characters from the HTTP grammar are
        // allowed.
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// libcurl asks several times a second, also while waiting for a connection or
// for the next byte, so a cancelled transfer ends soon after.
int check_cancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* flag = static_cast<const CancellationFlag*>(user);
    // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK. A null flag never
    // cancels.
    return flag != nullptr && flag->cancelled() ? 1 : 0;
}

class CurlTransport final : public HttpTransport {
  public:
    CurlTransport(std::unique_ptr<CURL, EasyDeleter> handle, std::optional<std::string> proxy,
                  const CancellationFlag* cancellation)
        : handle_(std::move(handle)), proxy_(std::move(proxy)), cancellation_(cancellation) {}

    Result<std::string> get(const HttpRequest& request) override {
        // A flag that is already set returns before any connection is made.
        if (cancellation_ != nullptr && cancellation_->cancelled()) {
            return fail(std::string(kCancelledMessage));
        }
        CURL* curl = handle_.get();
        // Reset clears the options of the previous get, including pointers to that call's sink and
        // error buffer, which no longer exist.
        curl_easy_reset(curl);
        std::string full_url = url_with_query(request.url, request.query);

        std::unique_ptr<curl_slist, SlistDeleter> headers;
        for (const auto& [name, value] : request.headers) {
            // The bad name is left out of the message because it may hold control characters.
            if (!is_header_name(name)) return fail("invalid HTTP header name");
            // The value is never part of the message: it may be a token.
            if (!is_valid_header_value(value)) {
                return fail(fmt::format("invalid HTTP header value for {}", name));
            }
            std::string line = name + ": " + value;
            curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
            if (extended == nullptr) return fail("out of memory");
            // curl_slist_append returns the same head once the list is non-empty. reset alone
            // would then free the list it was just given, so ownership is released first.
            headers.release();
            headers.reset(extended);
        }

        BodySink sink;
        sink.limit = request.max_body_bytes;
        // libcurl writes its detailed error text here during perform.
        char error_buffer[CURL_ERROR_SIZE] = {0};
        // With CURL_BLOB_NOCOPY, libcurl reads the bundle in place, which works because the bundle
        // is static data. The const_cast only fits curl_blob's non-const field.
        curl_blob bundle{const_cast<char*>(mivora_ca_bundle_start),
                         static_cast<size_t>(mivora_ca_bundle_end - mivora_ca_bundle_start),
                         CURL_BLOB_NOCOPY};

        curl_easy_setopt(curl, CURLOPT_URL, full_url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent.data());
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
        // libcurl calls the progress callback only while NOPROGRESS is off, so cancellation
        // depends on this line.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, check_cancelled);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, cancellation_);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
        // Both lists are limited to http and https, so a redirect cannot switch to another scheme.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // Clearing the default file and directory leaves the embedded bundle as the only source of
        // certificates, for the server and for the proxy.
        curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &bundle);
        curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO, nullptr);
        curl_easy_setopt(curl, CURLOPT_PROXY_CAPATH, nullptr);
        curl_easy_setopt(curl, CURLOPT_PROXY_CAINFO_BLOB, &bundle);
        // A status of 400 or above becomes CURLE_HTTP_RETURNED_ERROR, and the error body is not
        // returned.
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        // libcurl must not use signals for its timeouts in a process that runs transfers off the
        // main thread.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
        if (proxy_) curl_easy_setopt(curl, CURLOPT_PROXY, proxy_->c_str());

        CURLcode code = curl_easy_perform(curl);
        // The header list is freed when get returns, so the handle must not keep pointing at it.
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        // The body returned here holds limit + 1 bytes, and the caller's size check turns that
        // into an error.
        if (code == CURLE_WRITE_ERROR && sink.stopped_at_limit) return std::move(sink.body);
        if (code == CURLE_ABORTED_BY_CALLBACK) return fail(std::string(kCancelledMessage));
        // The URL may hold a ref or a path a server chose.
        std::string shown_url = server_text(full_url);
        if (code == CURLE_HTTP_RETURNED_ERROR) {
            long status = 0;
            // This is the status that triggered CURLE_HTTP_RETURNED_ERROR through FAILONERROR.
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            return fail(fmt::format("HTTP status {} for URL {}", status, shown_url));
        }
        if (code != CURLE_OK) {
            // The error buffer's detail is preferred. The generic code text is used when libcurl
            // left the buffer empty.
            std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
            return fail(fmt::format("error sending request for URL {}: {}", shown_url,
                                    server_text(detail)));
        }
        return std::move(sink.body);
    }

  private:
    std::unique_ptr<CURL, EasyDeleter> handle_;
    std::optional<std::string> proxy_;
    const CancellationFlag* cancellation_;
};

}  // namespace

// Refuses control characters other than tab, and DEL, because they could end or split the header
// line. Bytes of 0x80 and above are allowed.
bool is_valid_header_value(std::string_view value) {
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
    }
    return true;
}

Result<std::unique_ptr<HttpTransport>> make_native_transport(const ClientSettings& settings) {
    // curl_global_init runs at most once per process. A failure is kept, and every later call
    // reports it again.
    static std::once_flag initialised;
    static CURLcode init_code = CURLE_OK;
    std::call_once(initialised, [] { init_code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (init_code != CURLE_OK) {
        return fail(fmt::format("failed to create HTTP client: {}", curl_easy_strerror(init_code)));
    }
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) return fail("failed to create HTTP client");
    // The proxy string is copied into the transport. Only the pointer to the cancellation flag is
    // kept, so the flag must outlive the transport.
    return std::make_unique<CurlTransport>(std::move(handle), settings.proxy,
                                           settings.cancellation);
}

}  // namespace mivora::net
