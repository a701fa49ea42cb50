/*
 * Declares the run_cli module function and its docstring.
 */
#pragma once

#include <Python.h>

namespace mivora::module {

extern const char kRunCliDoc[];
PyObject* run_cli(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace mivora::module
