#pragma once

#include <Python.h>

#include "core/fs/native_file_system.hpp"
#include "module/arguments.hpp"
#include "module/host_file_system.hpp"
#include "module/py_ref.hpp"

namespace mivora::module {

// Runs `operation` on the host's file system object with the lock held (every
// step calls back into the host), or on the disk with the lock released.
template <class Operation>
auto on_file_system(PyObject* host, Operation&& operation) {
    if (!is_absent(host)) {
        HostFileSystem file_system(host);
        return operation(static_cast<fs::FileSystem&>(file_system));
    }
    fs::NativeFileSystem file_system;
    ReleasedGil unlocked;
    return operation(static_cast<fs::FileSystem&>(file_system));
}

}  // namespace mivora::module
