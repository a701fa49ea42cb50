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
// os.fspath of any object; the result must be str. Paths keep their bytes:
// the str is encoded as os.fsencode does (surrogate escapes become the bytes
// they stand for), and one holding NUL raises ValueError, as os does.
std::optional<std::string> to_path(PyObject* value, const char* name);
// A str encoded as os.fsencode does; NUL refused with ValueError.
std::optional<std::string> to_file_system_bytes(PyObject* value, const char* name);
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

// Path results are decoded as os.fsdecode does, the inverse of to_path.
// The path-style rule: "/..." is a POSIX path (backslashes become "/"),
// "\..." or "X:..." a Windows path (slashes become backslashes, as a
// PureWindowsPath), anything else pathlib.Path of the text unchanged.
PyRef path_value(std::string_view text);
// pathlib.Path of the text, whatever its style.
PyRef plain_path_value(std::string_view text);
PyRef optional_path_value(const OptionalText& text);
// pathlib.PurePosixPath of a "/"-separated relative path.
PyRef posix_path_value(std::string_view text);

// "{qualname}: {str(exception)}" of an exception object.
std::string exception_message(PyObject* exception);
// The same of the pending exception, which is cleared.
std::string take_exception_message();

// Raises RuntimeError with the error's message, chained to `cause` (a host
// exception the error came from) when given; returns nullptr.
PyObject* raise_runtime_error(const Error& error, PyObject* cause = nullptr);

// A str of path bytes as os.fsdecode gives it.
PyRef file_system_text_value(std::string_view bytes);

// Like to_text_list, but for texts the host hands to the operating system
// (process arguments, file names): each item is encoded as the host encodes
// them, so what reached the host as undecodable bytes (surrogate escapes)
// arrives here as those same bytes; NUL is refused.
std::optional<std::vector<std::string>> to_os_text_list(PyObject* value, const char* name);

}  // namespace mivora::module
