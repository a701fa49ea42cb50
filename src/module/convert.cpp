#include "module/convert.hpp"

#include "module/py_ref.hpp"

namespace mivora::module {

PyRef type_name(PyObject* value) {
    PyRef name = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)),
                                                     "__qualname__"));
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
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    if (data == nullptr) return std::nullopt;
    return std::string(data, static_cast<size_t>(size));
}

namespace {

std::optional<std::string> to_argument(PyObject* value, const char*) {
    PyRef encoded = PyRef::steal(PyUnicode_EncodeFSDefault(value));
    if (!encoded) return std::nullopt;
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(encoded.get(), &data, &size) != 0) return std::nullopt;
    return std::string(data, static_cast<size_t>(size));
}

std::optional<std::vector<std::string>> to_list(
    PyObject* value, const char* name,
    std::optional<std::string> (*convert)(PyObject*, const char*)) {
    if (PyUnicode_Check(value) || !PySequence_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be a sequence of str", name);
        return std::nullopt;
    }
    Py_ssize_t count = PySequence_Size(value);
    if (count < 0) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyRef item = PyRef::steal(PySequence_GetItem(value, i));
        if (!item) return std::nullopt;
        if (!PyUnicode_Check(item.get())) {
            PyErr_Format(PyExc_TypeError, "%s must be a sequence of str; item %zd is not str",
                         name, i);
            return std::nullopt;
        }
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

std::optional<std::vector<std::string>> to_argument_list(PyObject* value, const char* name) {
    return to_list(value, name, to_argument);
}

}  // namespace mivora::module
