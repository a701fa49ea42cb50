#pragma once

#include <Python.h>

#include <utility>

#include "core/fs/native_file_system.hpp"
#include "module/arguments.hpp"
#include "module/convert.hpp"
#include "module/host_file_system.hpp"
#include "module/py_ref.hpp"

namespace mivora::module {

// Runs `operation` on the host's file-system object with the lock held (every
// step calls back into the host), or on the disk with the lock released, and
// converts its result. What the host raised comes first (see HostObject);
// a failure becomes RuntimeError.
template <class Operation, class Convert>
PyObject* on_file_system(PyObject* host, Operation&& operation, Convert&& convert) {
    if (!is_absent(host)) {
        HostFileSystem file_system(host);
        auto result = operation(static_cast<fs::FileSystem&>(file_system));
        if (file_system.host().restore_interruption()) return nullptr;
        if (!result) {
            return raise_runtime_error(result.error(),
                                       file_system.host().cause_of(result.error()));
        }
        return convert(std::move(*result));
    }
    fs::NativeFileSystem file_system;
    auto result = [&] {
        ReleasedGil unlocked;
        return operation(static_cast<fs::FileSystem&>(file_system));
    }();
    if (!result) return raise_runtime_error(result.error());
    return convert(std::move(*result));
}

}  // namespace mivora::module
