#pragma once

#include <Python.h>

namespace mivora::module {

// The marketplace searches; results come back as plain dicts and lists.
PyObject* skillsmp_search(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* skillsmp_ai_search(PyObject* self, PyObject* args, PyObject* kwargs);

extern const char kSkillsmpSearchDoc[];
extern const char kSkillsmpAiSearchDoc[];

}  // namespace mivora::module
