#include "module/host_object.hpp"

#include "module/convert.hpp"

namespace mivora::module {

std::unexpected<Error> pending_failure() { return fail(take_exception_message()); }

PyRef tuple_of(std::initializer_list<PyObject*> items) {
    PyRef tuple = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
    if (!tuple) return {};
    Py_ssize_t index = 0;
    for (PyObject* item : items) {
        if (item == nullptr) return {};
        Py_INCREF(item);
        PyTuple_SetItem(tuple.get(), index++, item);
    }
    return tuple;
}

HostObject::~HostObject() {
    HeldGil held;
    host_ = PyRef();
}

Result<PyRef> HostObject::call(const char* method, const PyRef& arguments,
                               const PyRef& keywords) const {
    if (!arguments) return pending_failure();
    PyRef callable = PyRef::steal(PyObject_GetAttrString(host_.get(), method));
    if (!callable) return pending_failure();
    PyRef result = PyRef::steal(PyObject_Call(callable.get(), arguments.get(), keywords.get()));
    if (!result) return pending_failure();
    return result;
}

}  // namespace mivora::module
