#pragma once

#include <Python.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/util/error.hpp"
#include "module/py_ref.hpp"

namespace mivora::module {

// A tuple of new references to `items`; empty when an item is nullptr (a
// failed conversion, whose exception stays pending) or on failure.
PyRef tuple_of(std::initializer_list<PyObject*> items);

// A reference to a host object that the system calls back from threads that
// may not hold the interpreter lock. Its owner takes the lock around every
// call; the reference itself is dropped with the lock taken.
//
// The core sees a host exception only as an error message, but the host
// should see the exception itself: an ordinary one is kept so that it can
// become the cause of the RuntimeError the operation ends with, and one that
// is not an Exception (KeyboardInterrupt, SystemExit) ends the operation:
// every later call fails at once, and the module function raises it unchanged.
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

    // Takes the pending exception (a host call's or a failed conversion's)
    // as the error "{qualname}: {text}", keeping the exception as described
    // above. The caller holds the lock.
    std::unexpected<Error> failure() const;

    // Whether a host call raised an exception that ends the operation.
    bool interrupted() const { return static_cast<bool>(interruption_.value); }

    // Restores the exception that ended the operation as the pending one,
    // lock held; false when there was none.
    bool restore_interruption() const;

    // The host exception a failed operation's error came from (its message
    // is in the error or one of its causes), or nullptr; borrowed.
    PyObject* cause_of(const Error& error) const;

private:
    struct Raised {
        PyRef type, value, traceback;
    };

    PyRef host_;
    mutable Raised interruption_;
    // Ordinary exceptions with the messages the core got for them, oldest first.
    mutable std::vector<std::pair<std::string, PyRef>> exceptions_;
};

}  // namespace mivora::module
