/*
 * Forwards the directory code's UTF-8 check and lossy conversion to the utility library.
 */
#include "core/dirs/path_text.hpp"

#include "core/util/utf8.hpp"

namespace mivora::dirs {

bool is_valid_utf8(std::string_view text) { return utf8::is_valid(text); }

std::string utf8_lossy(std::string_view text) { return utf8::lossy(text); }

}  // namespace mivora::dirs
