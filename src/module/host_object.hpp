#pragma once

#include <Python.h>

#include <initializer_list>

#include "core/util/error.hpp"
#include "module/py_ref.hpp"

namespace mivora::module {

// A failed conversion or host call leaves a Python exception pending; the
// operation fails with its text, "{qualname}: {text}". Lock held.
std::unexpected<Error> pending_failure();

// A tuple of new references to `items`; empty when an item is nullptr (a
// failed conversion, whose exception stays pending) or on failure.
PyRef tuple_of(std::initializer_list<PyObject*> items);

// A reference to a host object that the system calls back from threads that
// may not hold the interpreter lock. Its owner takes the lock around every
// call; the reference itself is dropped with the lock taken.
class HostObject {
public:
    // Must be created with the interpreter lock held.
    explicit HostObject(PyObject* host) : host_(PyRef::borrow(host)) {}
    ~HostObject();
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;

    // Looks the method up and calls it; a host exception (or a failed
    // argument conversion, when `arguments` is empty) becomes the error.
    // The caller holds the lock.
    Result<PyRef> call(const char* method, const PyRef& arguments,
                       const PyRef& keywords = {}) const;

private:
    PyRef host_;
};

}  // namespace mivora::module
