/*
 * Bridges core skill resources and errors to classes that the Python package mivora.skills
 * defines. make_skill_resource builds a SkillResource from a core resource, and read_host_resource
 * and read_host_resources read host objects back into core values. raise_skill_bundle_error raises
 * SkillBundleError with extra attributes. Each class is fetched through host_class at the moment
 * it is needed. Every function signals failure by an empty result with a Python exception pending.
 */
#include "module/host_classes.hpp"

#include <algorithm>

#include "module/convert.hpp"

namespace mivora::module {
namespace {

// The host package is imported when a class is needed and the class looked
// up afresh each time, so a reloaded mivora.skills is honoured.
PyRef host_class(const char* name) {
    // After the first import PyImport_ImportModule returns the module from sys.modules, so each
    // later call costs a lookup rather than a new import.
    PyRef skills = PyRef::steal(PyImport_ImportModule("mivora.skills"));
    if (!skills) return {};
    return PyRef::steal(PyObject_GetAttrString(skills.get(), name));
}

}  // namespace

PyRef make_skill_resource(const skill::Resource& resource) {
    PyRef resource_class = host_class("SkillResource");
    if (!resource_class) return {};
    PyRef path_object = posix_path_value(resource.relative_path);
    if (!path_object) return {};
    PyRef kind_object = text_value(resource.kind);
    if (!kind_object) return {};
    PyRef raw_object = bytes_value(resource.raw);
    if (!raw_object) return {};
    PyRef keywords = PyRef::steal(PyDict_New());
    if (!keywords) return {};
    if (PyDict_SetItemString(keywords.get(), "relative_path", path_object.get()) < 0 ||
        PyDict_SetItemString(keywords.get(), "kind", kind_object.get()) < 0 ||
        PyDict_SetItemString(keywords.get(), "raw", raw_object.get()) < 0) {
        return {};
    }
    // All three values are passed by keyword, so the positional tuple is empty.
    PyRef no_arguments = PyRef::steal(PyTuple_New(0));
    if (!no_arguments) return {};
    return PyRef::steal(PyObject_Call(resource_class.get(), no_arguments.get(), keywords.get()));
}

std::optional<skill::Resource> read_host_resource(PyObject* resource) {
    skill::Resource value;
    // The attributes are read in the order raw, relative_path, kind, so the first one that is
    // missing or of the wrong type decides the exception.
    PyRef raw = PyRef::steal(PyObject_GetAttrString(resource, "raw"));
    if (!raw) return std::nullopt;
    auto raw_bytes = to_byte_string(raw.get(), "raw");
    if (!raw_bytes) return std::nullopt;
    value.raw = std::move(*raw_bytes);

    PyRef relative_path = PyRef::steal(PyObject_GetAttrString(resource, "relative_path"));
    if (!relative_path) return std::nullopt;
    auto path_text = to_path(relative_path.get(), "relative_path");
    if (!path_text) return std::nullopt;
    value.relative_path = std::move(*path_text);
    // Backslashes become "/", so a host path "docs\a.md" is stored as "docs/a.md".
    std::replace(value.relative_path.begin(), value.relative_path.end(), '\\', '/');

    PyRef kind = PyRef::steal(PyObject_GetAttrString(resource, "kind"));
    if (!kind) return std::nullopt;
    auto kind_text = to_text(kind.get(), "kind");
    if (!kind_text) return std::nullopt;
    value.kind = std::move(*kind_text);
    return value;
}

std::optional<std::vector<skill::Resource>> read_host_resources(PyObject* resources) {
    std::vector<skill::Resource> values;
    // nullptr or None yields an empty vector rather than an error.
    if (resources == nullptr || resources == Py_None) return values;
    // Any other sequence or iterable, such as a generator, is rejected.
    if (!PyList_Check(resources) && !PyTuple_Check(resources)) {
        PyErr_SetString(PyExc_TypeError, "resources must be a list or tuple");
        return std::nullopt;
    }
    Py_ssize_t count = PySequence_Size(resources);
    if (count < 0) return std::nullopt;
    values.reserve(static_cast<size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        // PySequence_GetItem returns a new reference, hence steal. The first unreadable item ends
        // the whole read.
        PyRef item = PyRef::steal(PySequence_GetItem(resources, i));
        if (!item) return std::nullopt;
        auto value = read_host_resource(item.get());
        if (!value) return std::nullopt;
        values.push_back(std::move(*value));
    }
    return values;
}

PyObject* raise_skill_bundle_error(std::string_view code, std::string_view message,
                                   std::string_view path, const std::optional<std::string>& field) {
    PyRef error_class = host_class("SkillBundleError");
    if (!error_class) return nullptr;
    PyRef message_object = text_value(message);
    if (!message_object) return nullptr;
    // The exception is constructed with the message alone; code, path and field are set on the
    // instance afterwards.
    PyRef error = PyRef::steal(
        PyObject_CallFunctionObjArgs(error_class.get(), message_object.get(), nullptr));
    if (!error) return nullptr;
    PyRef code_object = text_value(code);
    if (!code_object || PyObject_SetAttrString(error.get(), "code", code_object.get()) < 0) {
        return nullptr;
    }
    PyRef path_object = text_value(path);
    if (!path_object || PyObject_SetAttrString(error.get(), "path", path_object.get()) < 0) {
        return nullptr;
    }
    PyRef field_object = optional_text_value(field);
    if (!field_object || PyObject_SetAttrString(error.get(), "field", field_object.get()) < 0) {
        return nullptr;
    }
    // The instance is raised with its own type. The function ends in nullptr on every path, so
    // callers can return its result directly.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.get())), error.get());
    return nullptr;
}

}  // namespace mivora::module
