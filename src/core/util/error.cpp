#include "core/util/error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace mivora {

Error os_error(int error_number) {
    char buffer[256];
    // The GNU strerror_r returns the message, which may or may not be the buffer.
    const char* description = strerror_r(error_number, buffer, sizeof buffer);
    return Error(fmt::format("{} (os error {})", description, error_number));
}

Error last_os_error() { return os_error(errno); }

}  // namespace mivora
