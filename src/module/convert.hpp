#pragma once

#include <Python.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/error.hpp"
#include "module/py_ref.hpp"

namespace mivora::module {

// The qualified name of the value's type, for messages.
PyRef type_name(PyObject* value);

// Argument conversions. Each returns nullopt with a TypeError naming `name`
// set; the optional_* forms hold an empty optional for None.
using OptionalText = std::optional<std::string>;

std::optional<std::string> to_text(PyObject* value, const char* name);
std::optional<OptionalText> to_optional_text(PyObject* value, const char* name);
// os.fspath of any object; the result must be str.
std::optional<std::string> to_path(PyObject* value, const char* name);
std::optional<OptionalText> to_optional_path(PyObject* value, const char* name);
std::optional<bool> to_flag(PyObject* value, const char* name);
std::optional<std::int64_t> to_count(PyObject* value, const char* name);
std::optional<std::vector<std::string>> to_text_list(PyObject* value, const char* name);
// bytes, a bytearray or any sequence of integers 0-255; str is refused.
std::optional<std::string> to_byte_string(PyObject* value, const char* name);
std::optional<std::map<std::string, std::string>> to_text_map(PyObject* value, const char* name);

// Result conversions; nullptr with an exception set on failure. Text that
// is not UTF-8 is decoded with replacement characters.
PyRef text_value(std::string_view text);
PyRef optional_text_value(const OptionalText& text);
PyRef bytes_value(std::string_view bytes);
PyRef text_list_value(const std::vector<std::string>& texts);
PyRef text_map_value(const std::map<std::string, std::string>& map);
PyRef bool_value(bool value);

// The path-style rule: "/..." is a POSIX path (backslashes become "/"),
// "\..." or "X:..." a Windows path (slashes become backslashes, as a
// PureWindowsPath), anything else pathlib.Path of the text unchanged.
PyRef path_value(std::string_view text);
// pathlib.Path of the text, whatever its style.
PyRef plain_path_value(std::string_view text);
PyRef optional_path_value(const OptionalText& text);
// pathlib.PurePosixPath of a "/"-separated relative path.
PyRef posix_path_value(std::string_view text);

// The pending exception as "{qualname}: {str(exception)}", cleared.
std::string take_exception_message();

// Raises RuntimeError with the error's message; returns nullptr.
PyObject* raise_runtime_error(const Error& error);

// Like to_text_list, but each item is encoded as the host encodes file names
// and process arguments, so arguments that reached the host as undecodable
// bytes (surrogate escapes) arrive here as those same bytes.
std::optional<std::vector<std::string>> to_argument_list(PyObject* value, const char* name);

}  // namespace mivora::module
