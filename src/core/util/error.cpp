#include "core/util/error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace mivora {

Error os_error(int error_number) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    // The English description whatever LC_MESSAGES says, so that messages do
    // not change with the host's locale.
    const char* description = strerrordesc_np(error_number);
    if (description == nullptr) {
        return Error(fmt::format("Unknown error {} (os error {})", error_number, error_number));
    }
#else
    char buffer[256];
    // Only LC_CTYPE is ever set in this process, so the text is the C locale's.
    const char* description = buffer;
    if (strerror_r(error_number, buffer, sizeof buffer) != 0) {
        return Error(fmt::format("Unknown error {} (os error {})", error_number, error_number));
    }
#endif
    return Error(fmt::format("{} (os error {})", description, error_number));
}

Error last_os_error() { return os_error(errno); }

}  // namespace mivora
