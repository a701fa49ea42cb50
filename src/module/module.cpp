/*
 * Defines the extension module mivora._core with multi-phase initialisation. PyInit__core only
 * hands over the definition. create_module makes the module object after checking which
 * interpreter is importing it, and exec_module then adds the Skill type. Every entry in the
 * function table is routed through guarded and takes both positional and keyword arguments.
 */
#include <Python.h>

#include <cstdint>

#include "module/dependency_functions.hpp"
#include "module/boundary.hpp"
#include "module/py_ref.hpp"
#include "module/repository_functions.hpp"
#include "module/run_cli.hpp"
#include "module/skill_functions.hpp"
#include "module/skillsmp_functions.hpp"
#include "module/skill_type.hpp"

namespace mivora::module {
namespace {

// The module may live in one interpreter per process; the Skill type and
// the core's process-wide counters are not made for sharing between them.
int64_t owner_interpreter = -1;

// The functions take self, args and kwargs, so their type differs from PyCFunction. The cast goes
// through a plain function pointer type, and each entry's METH_KEYWORDS flag makes the interpreter
// call them with all three arguments.
template <class Function>
PyCFunction as_function(Function function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

constexpr int kKeywords = METH_VARARGS | METH_KEYWORDS;

// The one place where module functions are registered, each behind the
// exception boundary.
PyMethodDef module_methods[] = {
    {"skill_from_text", as_function(guarded<skill_from_text>), kKeywords, kSkillFromTextDoc},
    {"skill_from_file", as_function(guarded<skill_from_file>), kKeywords, kSkillFromFileDoc},
    {"skill_from_dir", as_function(guarded<skill_from_dir>), kKeywords, kSkillFromDirDoc},
    {"skill_install_to", as_function(guarded<skill_install_to>), kKeywords, kSkillInstallToDoc},
    {"resolve_skills_directory", as_function(guarded<resolve_skills_directory>), kKeywords,
     kResolveSkillsDirectoryDoc},
    {"discover_installed_skills", as_function(guarded<discover_installed_skills>), kKeywords,
     kDiscoverInstalledSkillsDoc},
    {"remove_skill", as_function(guarded<remove_skill>), kKeywords, kRemoveSkillDoc},
    {"parse_repository_location", as_function(guarded<parse_repository_location>), kKeywords,
     kParseRepositoryLocationDoc},
    {"discover_repository_skills", as_function(guarded<discover_repository_skills>), kKeywords,
     kDiscoverRepositorySkillsDoc},
    {"repository_versions_match", as_function(guarded<repository_versions_match>), kKeywords,
     kRepositoryVersionsMatchDoc},
    {"available_repository_update", as_function(guarded<available_repository_update>), kKeywords,
     kAvailableRepositoryUpdateDoc},
    {"discover_package_source_skills", as_function(guarded<discover_package_source_skills>), kKeywords,
     kDiscoverPackageSourceSkillsDoc},
    {"scan_project", as_function(guarded<scan_project>), kKeywords, kScanProjectDoc},
    {"available_dependency_skill", as_function(guarded<available_dependency_skill>), kKeywords,
     kAvailableDependencySkillDoc},
    {"project_requirements", as_function(guarded<project_requirements>), kKeywords,
     kProjectRequirementsDoc},
    {"skillsmp_search", as_function(guarded<skillsmp_search>), kKeywords, kSkillsmpSearchDoc},
    {"skillsmp_ai_search", as_function(guarded<skillsmp_ai_search>), kKeywords,
     kSkillsmpAiSearchDoc},
    {"run_cli", as_function(guarded<run_cli>), kKeywords, kRunCliDoc},
    {nullptr, nullptr, 0, nullptr},
};

// The first interpreter to import the module becomes its owner. Another import in that same
// interpreter passes, but an import from any other interpreter gets ImportError. Example: once
// interpreter 0 has imported it, a subinterpreter with ID 1 is refused.
PyObject* create_module(PyObject* spec, PyModuleDef*) {
    int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    // A negative ID comes with an exception already set, so null is returned as it is.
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
    // The module takes the spec's name attribute, so it is named as it was imported.
    return PyModule_NewObject(name.get());
}

int exec_module(PyObject* module) {
    PyObject* type = skill_type();
    if (type == nullptr) return -1;
    // PyModule_AddObject takes the reference only when it succeeds, so the extra reference is
    // dropped again on failure.
    Py_INCREF(type);
    if (PyModule_AddObject(module, "Skill", type) < 0) {
        Py_DECREF(type);
        return -1;
    }
    return 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create_module)},
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

// A state size of 0 means no per-module state; the owning interpreter is kept in a process-wide
// variable instead.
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
