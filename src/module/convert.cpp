/*
 * Moves values between the interpreter and C++. The to_* functions check a host object's type and
 * copy it into a std::string, bool, int64, vector or map, returning nullopt with a host exception
 * set on failure. The *_value functions build new host objects and return an empty PyRef with an
 * exception pending on failure. Paths pass through the file-system encoding both ways, so
 * undecodable bytes survive a round trip as surrogate escapes. The message helpers turn host
 * exceptions into text, and raise_runtime_error turns an Error into a chained RuntimeError.
 */
#include "module/convert.hpp"

#include <algorithm>

#include "module/py_ref.hpp"

namespace mivora::module {
namespace {

// ASCII only and independent of locale, for the drive-letter test in path_value.
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Imports through the import system on every call; sys.modules makes repeats cheap. On failure the
// import or attribute error stays pending.
PyRef pathlib_class(const char* name) {
    PyRef pathlib = PyRef::steal(PyImport_ImportModule("pathlib"));
    if (!pathlib) return {};
    return PyRef::steal(PyObject_GetAttrString(pathlib.get(), name));
}

// pathlib objects of a path's bytes, decoded as os.fsdecode does, so that
// bytes that are not UTF-8 travel back as the same surrogate escapes.
PyRef call_with_path(const PyRef& callable, std::string_view text) {
    // An empty callable means pathlib_class already failed, so its pending error is passed on
    // unchanged.
    if (!callable) return {};
    PyRef argument = file_system_text_value(text);
    if (!argument) return {};
    return PyRef::steal(PyObject_CallFunctionObjArgs(callable.get(), argument.get(), nullptr));
}

}  // namespace

PyRef type_name(PyObject* value) {
    PyRef name = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)),
                                                     "__qualname__"));
    // Falls back to "object", clearing the lookup error, so the caller can still format its own
    // message.
    if (!name) {
        PyErr_Clear();
        return PyRef::steal(PyUnicode_FromString("object"));
    }
    return name;
}

std::optional<std::string> to_text(PyObject* value, const char* name) {
    if (!PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be str, not %S", name, type_name(value).get());
        return std::nullopt;
    }
    Py_ssize_t size = 0;
    // Fails with UnicodeEncodeError for a str holding lone surrogates, which have no UTF-8 form.
    // The buffer belongs to the str, hence the copy.
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    if (data == nullptr) return std::nullopt;
    return std::string(data, static_cast<size_t>(size));
}

std::optional<std::string> to_file_system_bytes(PyObject* value, const char* name) {
    PyRef encoded = PyRef::steal(PyUnicode_EncodeFSDefault(value));
    if (!encoded) return std::nullopt;
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(encoded.get(), &data, &size) != 0) return std::nullopt;
    // Copied at once, because the buffer is owned by `encoded` and released with it.
    std::string bytes(data, static_cast<size_t>(size));
    // The operating system would see the path end at the first NUL.
    if (bytes.find('\0') != std::string::npos) {
        PyErr_Format(PyExc_ValueError, "%s: embedded null byte", name);
        return std::nullopt;
    }
    return bytes;
}

std::optional<OptionalText> to_optional_text(PyObject* value, const char* name) {
    // nullptr is an argument parse_arguments left unbound. The outer optional is success and the
    // inner one the value, so None and omission both give an engaged outer holding an empty inner.
    if (value == nullptr || value == Py_None) return OptionalText();
    if (!PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be str or None, not %S", name,
                     type_name(value).get());
        return std::nullopt;
    }
    auto text = to_text(value, name);
    if (!text) return std::nullopt;
    return OptionalText(std::move(*text));
}

std::optional<std::string> to_path(PyObject* value, const char* name) {
    // PyOS_FSPath returns str or bytes as given and calls __fspath__ on anything else. Only its
    // TypeError is rewritten with this argument's name; other errors from __fspath__ pass through.
    PyRef path = PyRef::steal(PyOS_FSPath(value));
    if (!path) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "%s must be str or os.PathLike, not %S", name,
                         type_name(value).get());
        }
        return std::nullopt;
    }
    // A bytes path, or an __fspath__ returning bytes, is refused here.
    if (!PyUnicode_Check(path.get())) {
        PyErr_Format(PyExc_TypeError, "%s must be a str path, not %S", name,
                     type_name(path.get()).get());
        return std::nullopt;
    }
    return to_file_system_bytes(path.get(), name);
}

std::optional<OptionalText> to_optional_path(PyObject* value, const char* name) {
    if (value == nullptr || value == Py_None) return OptionalText();
    auto path = to_path(value, name);
    if (!path) return std::nullopt;
    return OptionalText(std::move(*path));
}

std::optional<bool> to_flag(PyObject* value, const char* name) {
    // The check is exact, so 0 and 1 are refused rather than read as flags.
    if (!PyBool_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be bool, not %S", name, type_name(value).get());
        return std::nullopt;
    }
    return value == Py_True;
}

std::optional<std::int64_t> to_count(PyObject* value, const char* name) {
    if (!PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be int, not %S", name, type_name(value).get());
        return std::nullopt;
    }
    // -1 is a valid count, so only a pending error marks failure, such as OverflowError beyond
    // long long. bool passes PyLong_Check, so True gives 1.
    long long count = PyLong_AsLongLong(value);
    if (count == -1 && PyErr_Occurred()) return std::nullopt;
    return static_cast<std::int64_t>(count);
}

namespace {

std::optional<std::vector<std::string>> to_list(
    PyObject* value, const char* name,
    std::optional<std::string> (*convert)(PyObject*, const char*)) {
    // A str is itself a sequence of str, so it is refused explicitly; otherwise "ab" would become
    // ["a", "b"].
    if (PyUnicode_Check(value) || !PySequence_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be a sequence of str, not %S", name,
                     type_name(value).get());
        return std::nullopt;
    }
    Py_ssize_t count = PySequence_Size(value);
    if (count < 0) return std::nullopt;
    // The length is the host's claim; the items are what gets stored.
    std::vector<std::string> texts;
    for (Py_ssize_t i = 0; i < count; ++i) {
        // A failing __getitem__ ends the conversion with its own error pending.
        PyRef item = PyRef::steal(PySequence_GetItem(value, i));
        if (!item) return std::nullopt;
        if (!PyUnicode_Check(item.get())) {
            PyErr_Format(PyExc_TypeError, "%s must be a sequence of str; item %zd is %S", name, i,
                         type_name(item.get()).get());
            return std::nullopt;
        }
        // convert is to_text or to_file_system_bytes, which gives the item its text or file-system
        // encoding.
        auto text = convert(item.get(), name);
        if (!text) return std::nullopt;
        texts.push_back(std::move(*text));
    }
    return texts;
}

}  // namespace

std::optional<std::vector<std::string>> to_text_list(PyObject* value, const char* name) {
    return to_list(value, name, to_text);
}

std::optional<std::vector<std::string>> to_os_text_list(PyObject* value, const char* name) {
    return to_list(value, name, to_file_system_bytes);
}

std::optional<std::string> to_byte_string(PyObject* value, const char* name) {
    if (PyBytes_Check(value)) {
        char* data = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(value, &data, &size) < 0) return std::nullopt;
        return std::string(data, static_cast<size_t>(size));
    }
    if (PyByteArray_Check(value)) {
        // Copied straight from the bytearray's internal buffer, so later changes to it do not
        // reach the result.
        return std::string(PyByteArray_AsString(value),
                           static_cast<size_t>(PyByteArray_Size(value)));
    }
    if (PyUnicode_Check(value) || !PySequence_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be bytes or a sequence of integers 0-255, not %S",
                     name, type_name(value).get());
        return std::nullopt;
    }
    Py_ssize_t count = PySequence_Size(value);
    if (count < 0) return std::nullopt;
    std::string bytes;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyRef item = PyRef::steal(PySequence_GetItem(value, i));
        if (!item) return std::nullopt;
        // Non-int items map to -1, so one range test rejects them. PyLong_AsLong also returns -1
        // with OverflowError on huge values, which PyErr_Clear drops in favour of the TypeError.
        long byte = PyLong_Check(item.get()) ? PyLong_AsLong(item.get()) : -1;
        if (byte < 0 || byte > 255) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "%s must hold integers 0-255; item %zd is not one", name,
                         i);
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

std::optional<std::map<std::string, std::string>> to_text_map(PyObject* value, const char* name) {
    // Only dict and its subclasses are taken; other mappings are refused.
    if (!PyDict_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be a dict of str to str, not %S", name,
                     type_name(value).get());
        return std::nullopt;
    }
    std::map<std::string, std::string> map;
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    Py_ssize_t position = 0;
    // PyDict_Next yields borrowed key and value, so nothing here is released.
    while (PyDict_Next(value, &position, &key, &item)) {
        if (!PyUnicode_Check(key) || !PyUnicode_Check(item)) {
            PyErr_Format(PyExc_TypeError, "%s must be a dict of str to str", name);
            return std::nullopt;
        }
        auto key_text = to_text(key, name);
        if (!key_text) return std::nullopt;
        auto item_text = to_text(item, name);
        if (!item_text) return std::nullopt;
        // insert_or_assign lets the later of two keys with equal text win.
        map.insert_or_assign(std::move(*key_text), std::move(*item_text));
    }
    return map;
}

PyRef text_value(std::string_view text) {
    // The "replace" handler turns each ill-formed sequence into U+FFFD instead of raising.
    return PyRef::steal(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

PyRef optional_text_value(const OptionalText& text) {
    if (!text) return PyRef::borrow(Py_None);
    return text_value(*text);
}

PyRef bytes_value(std::string_view bytes) {
    return PyRef::steal(
        PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

PyRef text_list_value(const std::vector<std::string>& texts) {
    // Each slot is filled by PyList_SetItem, which takes over the item's reference, hence release.
    // On a failure midway, the partly filled list goes with its PyRef.
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
    if (!list) return {};
    for (size_t i = 0; i < texts.size(); ++i) {
        PyRef item = text_value(texts[i]);
        if (!item) return {};
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    return list;
}

PyRef text_map_value(const std::map<std::string, std::string>& map) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return {};
    // PyDict_SetItem takes its own references, so nothing is released here. Since std::map is
    // sorted, the dict's insertion order is the keys' byte order.
    for (const auto& [key, item] : map) {
        PyRef key_object = text_value(key);
        PyRef item_object = text_value(item);
        if (!key_object || !item_object) return {};
        if (PyDict_SetItem(dict.get(), key_object.get(), item_object.get()) < 0) return {};
    }
    return dict;
}

PyRef bool_value(bool value) { return PyRef::borrow(value ? Py_True : Py_False); }

PyRef path_value(std::string_view text) {
    // For example "/a\b" becomes Path("/a/b").
    if (!text.empty() && text.front() == '/') {
        std::string posix(text);
        std::replace(posix.begin(), posix.end(), '\\', '/');
        return call_with_path(pathlib_class("Path"), posix);
    }
    // A leading backslash or a drive letter and colon: "C:/x" becomes PureWindowsPath("C:\x").
    bool windows = (!text.empty() && text.front() == '\\') ||
                   (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':');
    if (windows) {
        std::string windows_text(text);
        std::replace(windows_text.begin(), windows_text.end(), '/', '\\');
        return call_with_path(pathlib_class("PureWindowsPath"), windows_text);
    }
    // Relative text such as "a\b" reaches Path unchanged, whatever separators it holds.
    return call_with_path(pathlib_class("Path"), text);
}

PyRef plain_path_value(std::string_view text) {
    return call_with_path(pathlib_class("Path"), text);
}

PyRef optional_path_value(const OptionalText& text) {
    if (!text) return PyRef::borrow(Py_None);
    return path_value(*text);
}

PyRef posix_path_value(std::string_view text) {
    // PurePosixPath keeps "/" as the separator whatever the host system.
    return call_with_path(pathlib_class("PurePosixPath"), text);
}

std::string exception_message(PyObject* exception) {
    std::string message;
    PyRef name = type_name(exception);
    // If the name cannot be read as text, the name part stays empty and its error is cleared; the
    // message is still built.
    if (auto text = to_text(name.get(), "name")) message = *text;
    PyErr_Clear();
    message += ": ";
    // If str() itself raises, the message ends after ": ".
    PyRef text = PyRef::steal(PyObject_Str(exception));
    if (text) {
        // Lossy, as any other text that reaches a message.
        Py_ssize_t size = 0;
        // Encoding with "replace" turns lone surrogates into "?" so the text always has a UTF-8
        // form.
        PyRef encoded = PyRef::steal(PyUnicode_AsEncodedString(text.get(), "utf-8", "replace"));
        char* data = nullptr;
        if (encoded && PyBytes_AsStringAndSize(encoded.get(), &data, &size) == 0) {
            message.append(data, static_cast<size_t>(size));
        }
    }
    // Leaves no exception pending, whatever failed above.
    PyErr_Clear();
    return message;
}

std::string take_exception_message() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    // PyErr_Fetch hands over three references and clears the indicator; normalizing makes value an
    // exception instance even when only a type or a raw value was set.
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PyRef type_ref = PyRef::steal(type);
    PyRef value_ref = PyRef::steal(value);
    PyRef traceback_ref = PyRef::steal(traceback);
    // With nothing pending, the value is null and the message is "unknown error".
    if (!value_ref) return "unknown error";
    return exception_message(value_ref.get());
}

PyObject* raise_runtime_error(const Error& error, PyObject* cause) {
    PyRef message = text_value(error.message());
    if (!message) return nullptr;
    // Built as an instance rather than with PyErr_SetString, so a cause can be attached before
    // raising.
    PyRef exception = PyRef::steal(
        PyObject_CallFunctionObjArgs(PyExc_RuntimeError, message.get(), nullptr));
    if (!exception) return nullptr;
    if (cause != nullptr) {
        // PyException_SetCause takes over a reference to cause, so one is added for it; it also
        // sets __suppress_context__.
        Py_INCREF(cause);
        PyException_SetCause(exception.get(), cause);
    }
    PyErr_SetObject(PyExc_RuntimeError, exception.get());
    return nullptr;
}

PyRef file_system_text_value(std::string_view bytes) {
    // Decodes with the file-system encoding and error handler, so bytes invalid in it become
    // surrogate escapes that to_file_system_bytes turns back into the same bytes.
    return PyRef::steal(
        PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

}  // namespace mivora::module
