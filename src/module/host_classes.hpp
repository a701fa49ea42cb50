#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/skill/skill.hpp"
#include "module/py_ref.hpp"

namespace mivora::module {

// mivora.skills.SkillResource(relative_path=PurePosixPath, kind=str, raw=bytes).
// Whatever the import, the lookup or the constructor raises propagates.
PyRef make_skill_resource(const skill::Resource& resource);

// Reads raw, relative_path (os.fspath, backslashes turned into "/") and
// kind, in that order; the host's AttributeError or TypeError propagates.
std::optional<skill::Resource> read_host_resource(PyObject* resource);

// None, a list or a tuple of resource objects; anything else raises
// TypeError "resources must be a list or tuple".
std::optional<std::vector<skill::Resource>> read_host_resources(PyObject* resources);

// Raises mivora.skills.SkillBundleError(message) with code, path and field
// set on it; a failure on the way is raised instead. Returns nullptr.
PyObject* raise_skill_bundle_error(std::string_view code, std::string_view message,
                                   std::string_view path, const std::optional<std::string>& field);

}  // namespace mivora::module
