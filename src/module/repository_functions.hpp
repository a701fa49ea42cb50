#pragma once

#include <Python.h>

namespace mivora::module {

// The module functions that reach repositories: locations, discovery through
// a host transport, and update detection.
PyObject* parse_repository_location(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* discover_repository_skills(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* repository_versions_match(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* available_repository_update(PyObject* self, PyObject* args, PyObject* kwargs);

extern const char kParseRepositoryLocationDoc[];
extern const char kDiscoverRepositorySkillsDoc[];
extern const char kRepositoryVersionsMatchDoc[];
extern const char kAvailableRepositoryUpdateDoc[];

}  // namespace mivora::module
