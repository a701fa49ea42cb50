/*
 * Wraps the toml++ parser so that both of its build modes, throwing and returning a parse_result,
 * give the same Result, with the reader's description as the failure text.
 */
#include "core/util/toml.hpp"

#include <exception>
#include <string>

namespace mivora {

Result<toml::table> parse_toml(std::string_view text, std::string_view source_path) {
#if TOML_EXCEPTIONS
    try {
        return toml::parse(text, source_path);
    } catch (const toml::parse_error& error) {
        return fail(std::string(error.description()));
    } catch (const std::exception& error) {
        return fail(error.what());
    }
#else
    toml::parse_result parsed = toml::parse(text, source_path);
    if (!parsed) return fail(std::string(parsed.error().description()));
    return std::move(parsed).table();
#endif
}

}  // namespace mivora
