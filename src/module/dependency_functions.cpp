/*
 * Exposes four Python module functions that turn Python arguments into core dependency requests,
 * run the core operation and turn its result back into Python objects. Each function parses its
 * arguments and converts them first, with the interpreter lock held. It then hands an operation
 * lambda and a converter to on_file_system, which runs the operation either on a host file-system
 * object with the lock held or on the disk with the lock released. Source mappings are read key by
 * key through SourceFields, and a missing or None key keeps the default of the core source struct.
 * Warnings from the core go to stderr through write_warning.
 */
#include "module/dependency_functions.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/deps/scan.hpp"
#include "core/dirs/default_directory.hpp"
#include "core/dirs/home.hpp"
#include "core/fs/native_file_system.hpp"
#include "core/skill/install.hpp"
#include "module/arguments.hpp"
#include "module/convert.hpp"
#include "module/file_system_choice.hpp"
#include "module/host_file_system.hpp"
#include "module/py_ref.hpp"
#include "module/skill_type.hpp"

namespace mivora::module {

// The first line, then "--" and a blank line, is the CPython docstring convention that lets
// inspect read the call signature from the docstring.
const char kDiscoverPackageSourceSkillsDoc[] =
    "discover_package_source_skills(source, file_system=None)\n--\n\n"
    "Every skill that the installed packages of one package source carry.";
const char kScanProjectDoc[] =
    "scan_project(directory=None, sources=None, file_system=None)\n--\n\n"
    "The skills the project's dependencies ship, each with its installed copy or None.";
const char kAvailableDependencySkillDoc[] =
    "available_dependency_skill(installed, directory=None, sources=None, file_system=None)\n--\n\n"
    "The dependency skill that an installed skill came from, or None.";
const char kProjectRequirementsDoc[] =
    "project_requirements(pyproject_toml_path=None, include_dev=False, include_extras=None, "
    "file_system=None)\n--\n\n"
    "The requirement texts of a pyproject.toml: the project's, and those of the named "
    "groups and extras.";

namespace {

// Warnings of a discovery reach the user as the command line shows them.
void write_warning(const std::string& message) {
    const std::string line = fmt::format("mivora: {}\n", message);
    // The line goes out in one fwrite of its exact size. It is then flushed so the warning shows
    // before any later output.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The mapping's value for key; nullptr for a missing key or None, and for a
// failed lookup (with the exception set, so *failed is true).
PyRef lookup(PyObject* mapping, const char* key, bool* failed) {
    // PyMapping_GetItemString returns a new reference, hence steal.
    PyRef value = PyRef::steal(PyMapping_GetItemString(mapping, key));
    if (!value) {
        // Only KeyError means an absent key and is cleared. Any other exception, for example one
        // raised by a custom mapping's __getitem__, stays pending for the caller.
        if (PyErr_ExceptionMatches(PyExc_KeyError)) {
            PyErr_Clear();
        } else {
            *failed = true;
        }
        return PyRef();
    }
    // None counts as absent, so a null value keeps the caller's default just as a missing key
    // does.
    if (value.get() == Py_None) return PyRef();
    return value;
}

// Reads the optional fields of one source mapping, each into its target.
class SourceFields {
public:
    explicit SourceFields(PyObject* mapping) : mapping_(mapping) {}

    // Returns true and leaves target unchanged when the key is missing or None. Returns false with
    // a Python exception pending when the lookup or the conversion fails.
    bool path(const char* key, std::string& target) {
        PyRef value = lookup(mapping_, key, &failed_);
        if (failed_) return false;
        if (!value) return true;
        auto text = to_path(value.get(), key);
        if (!text) return false;
        target = std::move(*text);
        return true;
    }

    bool flag(const char* key, bool& target) {
        PyRef value = lookup(mapping_, key, &failed_);
        if (failed_) return false;
        if (!value) return true;
        auto converted = to_flag(value.get(), key);
        if (!converted) return false;
        target = *converted;
        return true;
    }

    // target stays nullopt for a missing or None key, which is kept distinct from an empty list.
    bool list(const char* key, std::optional<std::vector<std::string>>& target) {
        PyRef value = lookup(mapping_, key, &failed_);
        if (failed_) return false;
        if (!value) return true;
        auto texts = to_text_list(value.get(), key);
        if (!texts) {
            std::string reason = take_exception_message();
            // Everything up to and including the first ": " of the conversion's message is
            // dropped. A reason "A: B" therefore ends up as "...expected list[str] or null: B".
            if (auto colon = reason.find(": "); colon != std::string::npos) {
                reason.erase(0, colon + 2);
            }
            PyErr_Format(PyExc_TypeError, "invalid value for %s: expected list[str] or null: %s",
                         key, reason.c_str());
            return false;
        }
        target = std::move(*texts);
        return true;
    }

    // Both lists are read before the filter is built, so a bad include list is reported before the
    // exclude list is looked at. make_name_filter may still reject the pair, and its message
    // becomes a ValueError.
    bool name_filter(const char* include_key, const char* exclude_key, deps::NameFilter& target) {
        std::optional<std::vector<std::string>> include, exclude;
        if (!list(include_key, include) || !list(exclude_key, exclude)) return false;
        auto filter = deps::make_name_filter(include, exclude);
        if (!filter) {
            PyErr_SetString(PyExc_ValueError, filter.error().message().c_str());
            return false;
        }
        target = std::move(*filter);
        return true;
    }

private:
    // Borrowed; the mapping must outlive this object.
    PyObject* mapping_;
    // Sticky: once one lookup fails, this call and every later call on the same object return
    // false.
    bool failed_ = false;
};

// Taken while the interpreter lock is held, before any work is done.
std::optional<std::string> home_directory() {
    auto home = dirs::home_directory(Environment::capture());
    if (!home) return std::nullopt;
    return *home;
}

// unknown_kind is the message template for a kind other than the three.
std::optional<deps::PackageSource> to_source(PyObject* mapping, const char* unknown_kind) {
    // PyMapping_Check also accepts str, which supports subscripting, so strings are rejected
    // explicitly.
    if (!PyMapping_Check(mapping) || PyUnicode_Check(mapping)) {
        PyErr_Format(PyExc_TypeError, "source must be a mapping, not %S",
                     type_name(mapping).get());
        return std::nullopt;
    }
    bool failed = false;
    PyRef kind_value = lookup(mapping, "kind", &failed);
    if (failed) return std::nullopt;
    // A missing or None kind fills the template with an empty string, e.g. "unknown source kind:
    // ".
    if (!kind_value) {
        PyErr_SetString(PyExc_ValueError, fmt::format(fmt::runtime(unknown_kind), "").c_str());
        return std::nullopt;
    }
    auto kind = to_text(kind_value.get(), "kind");
    if (!kind) return std::nullopt;

    // Each branch reads only the keys it names, so keys belonging to other kinds, or unknown keys,
    // are never looked at. The first failing field stops the whole chain.
    SourceFields fields(mapping);
    if (*kind == "python") {
        deps::PythonSource source;
        if (!fields.path("pyproject_toml_path", source.pyproject_toml_path) ||
            !fields.path("venv_path", source.venv_path) ||
            !fields.flag("include_project_dependencies", source.include_project_dependencies) ||
            !fields.name_filter("dependency_groups", "exclude_dependency_groups", source.groups) ||
            !fields.name_filter("optional_dependencies", "exclude_optional_dependencies",
                                source.extras)) {
            return std::nullopt;
        }
        return source;
    }
    if (*kind == "node") {
        deps::NodeSource source;
        if (!fields.path("package_json_path", source.package_json_path) ||
            !fields.path("node_modules_path", source.node_modules_path) ||
            !fields.flag("include_dependencies", source.include_dependencies) ||
            !fields.flag("include_dev_dependencies", source.include_dev_dependencies) ||
            !fields.flag("include_optional_dependencies", source.include_optional_dependencies)) {
            return std::nullopt;
        }
        return source;
    }
    if (*kind == "maven") {
        deps::MavenSource source;
        // The default repository is set before the field is read, so an explicit repository_path
        // overrides it and a missing one keeps it.
        source.repository_path = deps::default_maven_repository(home_directory());
        if (!fields.path("pom_xml_path", source.pom_xml_path) ||
            !fields.path("repository_path", source.repository_path) ||
            !fields.flag("include_compile_scope", source.include_compile_scope) ||
            !fields.flag("include_runtime_scope", source.include_runtime_scope) ||
            !fields.flag("include_provided_scope", source.include_provided_scope) ||
            !fields.flag("include_test_scope", source.include_test_scope) ||
            !fields.flag("include_system_scope", source.include_system_scope)) {
            return std::nullopt;
        }
        return source;
    }
    // Any other kind is rejected, e.g. "ruby" gives "unknown source kind: ruby" from to_request or
    // "unsupported source kind for discovery: ruby" from discover_package_source_skills.
    PyErr_SetString(PyExc_ValueError, fmt::format(fmt::runtime(unknown_kind), *kind).c_str());
    return std::nullopt;
}

// directory and sources (two argument values) as a request.
std::optional<deps::ScanRequest> to_request(PyObject* directory, PyObject* sources) {
    // The outer optional is empty on a conversion error, and the inner one is empty when no
    // directory was given.
    auto path = to_optional_path(directory, "directory");
    if (!path) return std::nullopt;
    // Without a directory the scan uses dirs::kDefaultDirectory.
    deps::ScanRequest request{path->value_or(std::string(dirs::kDefaultDirectory)), {}};
    // Absent sources means the default source list, not an empty one.
    if (is_absent(sources)) {
        request.sources = deps::default_sources(home_directory());
        return request;
    }
    // Only a list, or a list subclass, is accepted; a tuple raises TypeError.
    if (!PyList_Check(sources)) {
        PyErr_SetString(PyExc_TypeError, "sources must be a list");
        return std::nullopt;
    }
    const Py_ssize_t count = PyList_Size(sources);
    for (Py_ssize_t i = 0; i < count; ++i) {
        // PyList_GetItem returns a borrowed item. The first bad source ends the whole request.
        auto source = to_source(PyList_GetItem(sources, i), "unknown source kind: {}");
        if (!source) return std::nullopt;
        request.sources.push_back(std::move(*source));
    }
    return request;
}

PyRef optional_skill_value(std::optional<skill::Skill> skill) {
    // A missing skill becomes Python None, so the result never holds nullptr for an absent skill.
    if (!skill) return PyRef::borrow(Py_None);
    return wrap_skill(std::move(*skill));
}

}  // namespace

PyObject* discover_package_source_skills(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 2> names = {"source", "file_system"};
    std::array<PyObject*, 2> values;
    // One required argument, source; file_system is optional.
    if (!parse_arguments(args, kwargs, "discover_package_source_skills", names, 1, values)) {
        return nullptr;
    }
    // The source is converted here, with the lock held, before on_file_system may release it for
    // the disk run. The lambda then reads it by reference.
    auto source = to_source(values[0], "unsupported source kind for discovery: {}");
    if (!source) return nullptr;
    return on_file_system(
        values[1],
        [&](fs::FileSystem& file_system) {
            return deps::discover_package_source_skills(file_system, *source, write_warning);
        },
        [](std::vector<skill::Skill> skills) { return wrap_skills(std::move(skills)).release(); });
}

namespace {

// A list of (dependency skill, installed counterpart or None) tuples.
PyObject* scan_results_value(std::vector<deps::DependencySkill> results) {
    // On any failure below, returning drops list and every tuple already appended, with the Python
    // exception pending.
    PyRef list = PyRef::steal(PyList_New(0));
    if (!list) return nullptr;
    for (deps::DependencySkill& result : results) {
        PyRef skill = wrap_skill(std::move(result.skill));
        if (!skill) return nullptr;
        PyRef installed = optional_skill_value(std::move(result.installed));
        if (!installed) return nullptr;
        // PyTuple_Pack takes its own references, so skill and installed can be released when they
        // leave scope.
        PyRef pair = PyRef::steal(PyTuple_Pack(2, skill.get(), installed.get()));
        if (!pair || PyList_Append(list.get(), pair.get()) < 0) return nullptr;
    }
    return list.release();
}

}  // namespace

PyObject* scan_project(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 3> names = {"directory", "sources", "file_system"};
    std::array<PyObject*, 3> values;
    // Every argument is optional here.
    if (!parse_arguments(args, kwargs, "scan_project", names, 0, values)) return nullptr;
    // The request, including the default sources and their home directory, is built before the
    // operation runs, while the lock is held.
    auto request = to_request(values[0], values[1]);
    if (!request) return nullptr;
    return on_file_system(
        values[2],
        [&](fs::FileSystem& file_system) {
            return deps::scan_project(file_system, *request, write_warning);
        },
        scan_results_value);
}

PyObject* available_dependency_skill(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 4> names = {"installed", "directory", "sources",
                                                         "file_system"};
    std::array<PyObject*, 4> values;
    if (!parse_arguments(args, kwargs, "available_dependency_skill", names, 1, values)) {
        return nullptr;
    }
    // A non-skill installed argument fails before any other argument is converted.
    const skill::Skill* installed = skill_of(values[0], "installed");
    if (installed == nullptr) return nullptr;
    auto request = to_request(values[1], values[2]);
    if (!request) return nullptr;
    return on_file_system(
        values[3],
        [&](fs::FileSystem& file_system) {
            return deps::available_dependency_skill(file_system, *installed, *request,
                                                    write_warning);
        },
        [](auto found) { return optional_skill_value(std::move(found)).release(); });
}

PyObject* project_requirements(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 4> names = {"pyproject_toml_path", "include_dev",
                                                         "include_extras", "file_system"};
    std::array<PyObject*, 4> values;
    if (!parse_arguments(args, kwargs, "project_requirements", names, 0, values)) return nullptr;
    auto path = to_optional_path(values[0], "pyproject_toml_path");
    if (!path) return nullptr;
    // include_dev defaults to false and is converted only when it was given.
    bool include_dev = false;
    if (values[1] != nullptr) {
        auto flag = to_flag(values[1], "include_dev");
        if (!flag) return nullptr;
        include_dev = *flag;
    }
    std::vector<std::string> extras;
    // A missing or None include_extras leaves the extras list empty.
    if (!is_absent(values[2])) {
        auto texts = to_text_list(values[2], "include_extras");
        if (!texts) return nullptr;
        extras = std::move(*texts);
    }
    return on_file_system(
        values[3],
        [&](fs::FileSystem& file_system) {
            // Without a path the operation reads "pyproject.toml", a relative path that the chosen
            // file system resolves.
            return deps::project_requirements(file_system, path->value_or("pyproject.toml"),
                                              include_dev, extras);
        },
        [](const std::vector<std::string>& texts) { return text_list_value(texts).release(); });
}

}  // namespace mivora::module
