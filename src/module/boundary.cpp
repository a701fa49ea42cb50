/*
 * Converts the C++ exception in flight into a pending host exception, for the catch-all handler in
 * Boundary.
 */
#include "module/boundary.hpp"

#include <cstring>
#include <exception>
#include <new>

#include "module/py_ref.hpp"

namespace mivora::module {

// Only host calls from here on: a second C++ allocation could throw again.
void raise_current_exception() noexcept {
    const char* detail = nullptr;
    try {
        // Rethrowing recovers the active exception's type; this must run inside a handler, as
        // Boundary does, since a bare throw with no active exception calls std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return;
    } catch (const std::exception& error) {
        detail = error.what();
    } catch (...) {
    }
    if (detail == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "internal error");
        return;
    }
    PyRef text = PyRef::steal(
        PyUnicode_DecodeUTF8(detail, static_cast<Py_ssize_t>(std::strlen(detail)), "replace"));
    if (!text) return;
    PyErr_Format(PyExc_RuntimeError, "internal error: %U", text.get());
}

}  // namespace mivora::module
