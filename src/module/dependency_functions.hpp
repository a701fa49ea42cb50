#pragma once

#include <Python.h>

namespace mivora::module {

// The module functions that reach package sources: one source's raw skills,
// the project scan, the dependency counterpart of an installed skill, and a
// pyproject.toml's requirements.
PyObject* discover_package_source_skills(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* scan_project(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* available_dependency_skill(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* project_requirements(PyObject* self, PyObject* args, PyObject* kwargs);

extern const char kDiscoverPackageSourceSkillsDoc[];
extern const char kScanProjectDoc[];
extern const char kAvailableDependencySkillDoc[];
extern const char kProjectRequirementsDoc[];

}  // namespace mivora::module
