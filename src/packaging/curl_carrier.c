/* Deliberately empty. Built as libmivora_curl.so, which links libcurl, so
 * that packaging tools see libcurl and bundle it; the module then reaches it
 * through this stand-in (see core/util/shared_library.hpp). */
