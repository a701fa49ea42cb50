#pragma once

#include <Python.h>

#include <type_traits>

namespace mivora::module {

// Turns the C++ exception being handled into the pending host exception:
// std::bad_alloc becomes MemoryError, anything else RuntimeError. Nothing
// inside the system throws on purpose, but allocation and the few
// third-party calls that may throw must not take the interpreter down.
void raise_current_exception() noexcept;

template <auto Function>
struct Boundary;

// Every function the interpreter calls goes through this once: a C++
// exception never crosses into the interpreter. Lock guards unwind before
// the handler runs, so it always runs with the interpreter lock held.
template <class Return, class... Args, Return (*Function)(Args...)>
struct Boundary<Function> {
    static Return call(Args... args) noexcept {
        try {
            return Function(args...);
        } catch (...) {
            raise_current_exception();
            if constexpr (std::is_pointer_v<Return>) {
                return nullptr;
            } else {
                return -1;
            }
        }
    }
};

template <auto Function>
inline constexpr auto guarded = &Boundary<Function>::call;

}  // namespace mivora::module
