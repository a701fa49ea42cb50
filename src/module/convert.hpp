#pragma once

#include <Python.h>

#include <optional>
#include <string>
#include <vector>

#include "module/py_ref.hpp"

namespace mivora::module {

// The qualified name of the value's type, for messages.
PyRef type_name(PyObject* value);

// Each conversion returns nullopt with a TypeError naming `name` set.
std::optional<std::string> to_text(PyObject* value, const char* name);
std::optional<std::vector<std::string>> to_text_list(PyObject* value, const char* name);

// Like to_text_list, but each item is encoded as the host encodes file names
// and process arguments, so arguments that reached the host as undecodable
// bytes (surrogate escapes) arrive here as those same bytes.
std::optional<std::vector<std::string>> to_argument_list(PyObject* value, const char* name);

}  // namespace mivora::module
