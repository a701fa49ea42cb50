/* Built as libmivora_curl.so, which links libcurl, so that packaging tools
 * see libcurl and bundle it; the module then reaches it through this stand-in
 * (see core/util/shared_library.hpp). The one reference below is what keeps
 * libcurl among the stand-in's dependencies. */
#include <curl/curl.h>

char *(*const mivora_curl_version)(void) = curl_version;
