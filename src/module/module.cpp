#include <Python.h>

#include <cstdint>

#include "module/py_ref.hpp"
#include "module/run_cli.hpp"

namespace mivora::module {
namespace {

// The module may live in one interpreter per process; the Skill type and
// the core's process-wide counters are not made for sharing between them.
int64_t owner_interpreter = -1;

PyMethodDef module_methods[] = {
    {"run_cli", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(run_cli)),
     METH_VARARGS | METH_KEYWORDS, kRunCliDoc},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* create_module(PyObject* spec, PyModuleDef*) {
    int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (interpreter < 0) return nullptr;
    if (owner_interpreter >= 0 && owner_interpreter != interpreter) {
        PyErr_SetString(PyExc_ImportError,
                        "mivora._core cannot be loaded in more than one interpreter per process");
        return nullptr;
    }
    owner_interpreter = interpreter;
    // The import machinery adds the functions of the definition afterwards.
    PyRef name = PyRef::steal(PyObject_GetAttrString(spec, "name"));
    if (!name) return nullptr;
    return PyModule_NewObject(name.get());
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create_module)},
    {0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "mivora._core",
    "Native core of mivora: skills, skills directories, repositories and the command line.",
    0,
    module_methods,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace mivora::module

PyMODINIT_FUNC PyInit__core() { return PyModuleDef_Init(&mivora::module::module_definition); }
