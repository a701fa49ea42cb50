// Definitions of the libcurl functions mivora calls, forwarding to the real
// library, which is opened on the first call. Linking libcurl directly would
// load it and some thirty libraries behind it at every start of mivora, also
// for commands that never reach the network.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <cstdarg>
#include <type_traits>

#include "core/util/shared_library.hpp"

namespace {

// Holds one pointer per forwarded libcurl function, looked up in the opened library. Each wrapper
// below treats a null pointer as the function being unavailable. library must stay the first
// member, because members are initialised in declaration order and every lookup uses it.
struct Curl {
    mivora::SharedLibrary library{"libcurl.so.4", "libmivora_curl.so"};
    decltype(&curl_global_init) global_init = library.function<decltype(global_init)>("curl_global_init");
    decltype(&curl_free) free = library.function<decltype(free)>("curl_free");
    decltype(&curl_slist_append) slist_append = library.function<decltype(slist_append)>("curl_slist_append");
    decltype(&curl_slist_free_all) slist_free_all = library.function<decltype(slist_free_all)>("curl_slist_free_all");
    decltype(&curl_easy_strerror) easy_strerror = library.function<decltype(easy_strerror)>("curl_easy_strerror");
    decltype(&curl_easy_init) easy_init = library.function<decltype(easy_init)>("curl_easy_init");
    decltype(&curl_easy_setopt) easy_setopt = library.function<decltype(easy_setopt)>("curl_easy_setopt");
    decltype(&curl_easy_perform) easy_perform = library.function<decltype(easy_perform)>("curl_easy_perform");
    decltype(&curl_easy_cleanup) easy_cleanup = library.function<decltype(easy_cleanup)>("curl_easy_cleanup");
    decltype(&curl_easy_getinfo) easy_getinfo = library.function<decltype(easy_getinfo)>("curl_easy_getinfo");
    decltype(&curl_easy_reset) easy_reset = library.function<decltype(easy_reset)>("curl_easy_reset");
    decltype(&curl_url) url = library.function<decltype(url)>("curl_url");
    decltype(&curl_url_cleanup) url_cleanup = library.function<decltype(url_cleanup)>("curl_url_cleanup");
    decltype(&curl_url_get) url_get = library.function<decltype(url_get)>("curl_url_get");
    decltype(&curl_url_set) url_set = library.function<decltype(url_set)>("curl_url_set");
    decltype(&curl_url_strerror) url_strerror = library.function<decltype(url_strerror)>("curl_url_strerror");
};

// The handle parameter of the URL getter gained a const in later releases;
// take whatever the installed header declares.
template <class F>
struct FirstParameter;
// Matching on a function-pointer type yields its first parameter. UrlGetHandle lets the
// curl_url_get definition below match the installed header's declaration, whether or not that
// parameter is const.
template <class R, class First, class... Rest>
struct FirstParameter<R (*)(First, Rest...)> {
    using type = First;
};
using UrlGetHandle = FirstParameter<decltype(&curl_url_get)>::type;

// The function-local static loads the library on the first call from any wrapper. Its
// initialisation is thread-safe, and the library stays loaded until the process exits.
const Curl& curl() {
    static const Curl loaded;
    return loaded;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    // Without the library, this reports CURLE_FAILED_INIT, which make_native_transport turns into
    // its error message.
    return curl().global_init ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

void curl_free(void* pointer) {
    if (curl().free) curl().free(pointer);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    // A null result is the same failure signal the real function gives. The transport reports it
    // as out of memory.
    return curl().slist_append ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (curl().slist_free_all) curl().slist_free_all(list);
}

const char* curl_easy_strerror(CURLcode code) {
    // A fixed text is returned, so callers always get a printable string.
    return curl().easy_strerror ? curl().easy_strerror(code) : "libcurl could not be loaded";
}

// A null handle makes make_native_transport report "failed to create HTTP client".
CURL* curl_easy_init() { return curl().easy_init ? curl().easy_init() : nullptr; }

// The option number tells the type of the one variadic argument.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!curl().easy_setopt) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    // A va_list cannot be forwarded, so the argument is read with the type that the option's
    // number range encodes. Example: CURLOPT_CONNECTTIMEOUT lies below CURLOPTTYPE_OBJECTPOINT and
    // is read as long. Callers must therefore pass long values such as 1L, not int.
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = curl().easy_setopt(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = curl().easy_setopt(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = curl().easy_setopt(handle, option, va_arg(arguments, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        // Options from CURLOPTTYPE_OFF_T upward take a 64-bit curl_off_t.
        result = curl().easy_setopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        // Blob options take a pointer to a curl_blob.
        result = curl().easy_setopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    return curl().easy_perform ? curl().easy_perform(handle) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* handle) {
    if (curl().easy_cleanup) curl().easy_cleanup(handle);
}

// Every piece of information is returned through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!curl().easy_getinfo) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    // Only the first variadic argument is read, since every info item takes one destination
    // pointer.
    void* destination = va_arg(arguments, void*);
    va_end(arguments);
    return curl().easy_getinfo(handle, info, destination);
}

void curl_easy_reset(CURL* handle) {
    if (curl().easy_reset) curl().easy_reset(handle);
}

CURLU* curl_url() { return curl().url ? curl().url() : nullptr; }

void curl_url_cleanup(CURLU* handle) {
    if (curl().url_cleanup) curl().url_cleanup(handle);
}

CURLUcode curl_url_get(UrlGetHandle handle, CURLUPart what, char** part, unsigned int flags) {
    // CURLUE_OUT_OF_MEMORY is reported when the function could not be loaded.
    return curl().url_get ? curl().url_get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    return curl().url_set ? curl().url_set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
    return curl().url_strerror ? curl().url_strerror(code) : "libcurl could not be loaded";
}

}  // extern "C"
