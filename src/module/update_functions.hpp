#pragma once

#include <Python.h>

namespace mivora::module {

// update_skill_now(installed, skills_directory, transport=None): the fresh
// check and in-place update of one installed skill.
PyObject* update_skill_now(PyObject* self, PyObject* args, PyObject* kwargs);

extern const char kUpdateSkillNowDoc[];

}  // namespace mivora::module
