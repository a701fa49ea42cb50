/*
 * Orders update keys by directory, compared as filesystem paths, and then by name; compare_paths
 * folds std::filesystem's signed result into exactly -1, 0 or 1.
 */
#include "core/updates/status.hpp"

#include <filesystem>

namespace mivora::updates {

int compare_paths(const std::string& a, const std::string& b) {
    int order = std::filesystem::path(a).compare(std::filesystem::path(b));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

bool UpdateKeyLess::operator()(const UpdateKey& a, const UpdateKey& b) const {
    if (int order = compare_paths(a.directory, b.directory); order != 0) return order < 0;
    return a.directory_name < b.directory_name;
}

}  // namespace mivora::updates
