/*
 * Module functions and Skill methods that load, install, list and remove skills. Each one parses
 * its arguments and converts them to core values with the interpreter lock held. For work on
 * files, it hands the file_system argument, the core call and a result converter to
 * on_file_system. The skill_from_* functions and their class-method forms share one loader and
 * differ only in the name used in argument errors. skill_install_to, install_to and replace_to all
 * go through install, each with a differently laid out argument array. Install warnings are
 * collected while the core runs and issued once the lock is held again.
 */
#include "module/skill_functions.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dirs/default_directory.hpp"
#include "core/dirs/destination.hpp"
#include "core/fs/native_file_system.hpp"
#include "core/skill/bundle.hpp"
#include "core/skill/install.hpp"
#include "core/skill/installed.hpp"
#include "core/skill/resources.hpp"
#include "module/arguments.hpp"
#include "module/convert.hpp"
#include "module/file_system_choice.hpp"
#include "module/host_classes.hpp"
#include "module/host_file_system.hpp"
#include "module/py_ref.hpp"
#include "module/skill_type.hpp"

namespace mivora::module {

// Each docstring starts with the signature line and "--", so the interpreter can derive the
// signature shown by help.
const char kSkillFromTextDoc[] =
    "skill_from_text(text, path=None, source=None, package_name=None, package_version=None, "
    "package_ecosystem=None, file_system=None)\n--\n\n"
    "Parse a skill from SKILL.md text; with path, attach that directory and its resources.";
const char kSkillFromFileDoc[] =
    "skill_from_file(path, source=None, package_name=None, package_version=None, "
    "package_ecosystem=None, file_system=None)\n--\n\n"
    "Load a skill from its SKILL.md file.";
const char kSkillFromDirDoc[] =
    "skill_from_dir(path, source=None, package_name=None, package_version=None, "
    "package_ecosystem=None, file_system=None)\n--\n\n"
    "Load a skill and its resources from its directory.";
const char kSkillInstallToDoc[] =
    "skill_install_to(skill, directory=None, skill_name=None, overwrite=False, "
    "file_system=None)\n--\n\n"
    "Install a skill into a skills directory and return it as read back.";
const char kResolveSkillsDirectoryDoc[] =
    "resolve_skills_directory(agent=\"agents\", global_=False)\n--\n\n"
    "The skills directory of an agent, local or global.";
const char kDiscoverInstalledSkillsDoc[] =
    "discover_installed_skills(directory=None, file_system=None)\n--\n\n"
    "The skills installed in a skills directory, in directory-name order.";
const char kRemoveSkillDoc[] = "remove_skill(name, directory=None, file_system=None)\n--\n\n"
    "Remove an installed skill by directory or skill name and return it.";

namespace {

// Shared converter that turns a loaded record into a new Skill instance and hands its reference to
// the interpreter.
PyObject* skill_value(skill::Skill record) { return wrap_skill(std::move(record)).release(); }

// source, package_name, package_version, package_ecosystem, in that order.
std::optional<skill::Provenance> to_provenance(PyObject* const* values) {
    static constexpr std::array<const char*, 4> names = {"source", "package_name",
                                                         "package_version", "package_ecosystem"};
    std::array<OptionalText, 4> texts;
    // The first failed conversion ends the loop with its exception set, and the remaining
    // arguments are not read.
    for (size_t i = 0; i < names.size(); ++i) {
        auto text = to_optional_text(values[i], names[i]);
        if (!text) return std::nullopt;
        texts[i] = std::move(*text);
    }
    skill::Provenance provenance;
    provenance.source = std::move(texts[0]);
    provenance.package_name = std::move(texts[1]);
    provenance.package_version = std::move(texts[2]);
    provenance.package_ecosystem = std::move(texts[3]);
    return provenance;
}

std::optional<std::string> to_skills_directory(PyObject* value) {
    auto directory = to_optional_path(value, "directory");
    if (!directory) return std::nullopt;
    // With no directory argument, dirs::kDefaultDirectory is used; the outer empty optional is
    // left only for a failed conversion.
    return directory->value_or(std::string(dirs::kDefaultDirectory));
}

enum class LoadFrom { File, Directory };

PyObject* load_from_path(PyObject* args, PyObject* kwargs, const char* function, LoadFrom from) {
    static constexpr std::array<const char*, 6> names = {
        "path", "source", "package_name", "package_version", "package_ecosystem", "file_system"};
    std::array<PyObject*, 6> values;
    // Only path is required; the other five arguments may be omitted.
    if (!parse_arguments(args, kwargs, function, names, 1, values)) return nullptr;
    auto path = to_path(values[0], "path");
    if (!path) return nullptr;
    // values[1] to values[4] are the four provenance arguments, in the order to_provenance
    // expects.
    auto provenance = to_provenance(&values[1]);
    if (!provenance) return nullptr;
    // values[5] is the file_system argument. on_file_system runs the lambda on the file system it
    // selects and gives a successful record to skill_value.
    return on_file_system(
        values[5],
        [&](fs::FileSystem& file_system) {
            return from == LoadFrom::File
                       ? skill::load_skill_file(file_system, *path, *provenance)
                       : skill::load_skill_directory(file_system, *path, *provenance);
        },
        skill_value);
}

// skill_install_to and Skill.install_to; `names` starts after the skill.
PyObject* install(const skill::Skill& record, PyObject* const* values, bool replace) {
    // For install the array holds directory, skill_name, overwrite and file_system. For replace
    // there is no overwrite, so file_system sits at index 2 instead of 3.
    auto directory = to_skills_directory(values[0]);
    if (!directory) return nullptr;
    auto skill_name = to_optional_text(values[1], "skill_name");
    if (!skill_name) return nullptr;
    bool overwrite = false;
    // Replace never reads an overwrite flag, and an absent flag means false.
    if (!replace && values[2] != nullptr) {
        auto flag = to_flag(values[2], "overwrite");
        if (!flag) return nullptr;
        overwrite = *flag;
    }
    PyObject* host = replace ? values[2] : values[3];
    Warnings warnings;
    // The caller's reference keeps the instance, and so its record, alive
    // while the lock is released.
    PyObject* result = on_file_system(
        host,
        [&](fs::FileSystem& file_system) {
            return replace ? skill::replace_to(record, *directory, *skill_name, file_system,
                                               warnings)
                           : skill::install_to(record, *directory, *skill_name, overwrite,
                                               file_system, warnings);
        },
        skill_value);
    // Warned with the lock held again, also when the call failed (a partly
    // installed copy that could not be cleaned up); a filter that turns
    // warnings into errors makes the first one the call's exception.
    if (warnings.empty()) return result;
    // The failed call's exception is put aside so the warnings can be issued, and it is restored
    // afterwards. Example: a failed install with two warnings issues both warnings, then raises
    // the original error.
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    if (result == nullptr) PyErr_Fetch(&type, &value, &traceback);
    for (const std::string& warning : warnings) {
        if (PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) == 0) continue;
        // The warning that raised becomes the call's exception. The result or the saved exception
        // is dropped here, and the remaining warnings are not issued.
        Py_XDECREF(result);
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return nullptr;
    }
    if (result == nullptr) PyErr_Restore(type, value, traceback);
    return result;
}

}  // namespace

namespace {

// Shared by skill_from_text and the class method; function is only the name used in argument
// errors.
PyObject* load_text(PyObject* args, PyObject* kwargs, const char* function) {
    static constexpr std::array<const char*, 7> names = {
        "text",           "path",     "source", "package_name", "package_version",
        "package_ecosystem", "file_system"};
    std::array<PyObject*, 7> values;
    // Only text is required; path, the provenance arguments and file_system may be omitted.
    if (!parse_arguments(args, kwargs, function, names, 1, values)) return nullptr;
    auto text = to_text(values[0], "text");
    if (!text) return nullptr;
    auto path = to_optional_path(values[1], "path");
    if (!path) return nullptr;
    // values[2] to values[5] are the provenance arguments, and values[6] is file_system.
    auto provenance = to_provenance(&values[2]);
    if (!provenance) return nullptr;
    // Text alone is parsed with the lock held: it is quick and touches no disk.
    if (!path && is_absent(values[6])) {
        fs::NativeFileSystem file_system;
        auto loaded = skill::load_skill_text(file_system, *text, std::nullopt, *provenance);
        if (!loaded) return raise_runtime_error(loaded.error());
        return skill_value(std::move(*loaded));
    }
    // The text is parsed on the selected file system, and the converted path is passed through so
    // the core can attach that directory.
    return on_file_system(
        values[6],
        [&](fs::FileSystem& file_system) {
            return skill::load_skill_text(file_system, *text, *path, *provenance);
        },
        skill_value);
}

}  // namespace

PyObject* skill_from_text(PyObject*, PyObject* args, PyObject* kwargs) {
    return load_text(args, kwargs, "skill_from_text");
}

PyObject* skill_from_file(PyObject*, PyObject* args, PyObject* kwargs) {
    return load_from_path(args, kwargs, "skill_from_file", LoadFrom::File);
}

PyObject* skill_from_dir(PyObject*, PyObject* args, PyObject* kwargs) {
    return load_from_path(args, kwargs, "skill_from_dir", LoadFrom::Directory);
}

// Class-method forms of the three loaders. They behave like the module functions and name
// themselves from_text, from_file and from_dir in argument errors.
PyObject* class_from_text(PyObject*, PyObject* args, PyObject* kwargs) {
    return load_text(args, kwargs, "from_text");
}

PyObject* class_from_file(PyObject*, PyObject* args, PyObject* kwargs) {
    return load_from_path(args, kwargs, "from_file", LoadFrom::File);
}

PyObject* class_from_dir(PyObject*, PyObject* args, PyObject* kwargs) {
    return load_from_path(args, kwargs, "from_dir", LoadFrom::Directory);
}

// Builds a skill from SKILL.md bytes and host-supplied resource data, with no file system.
// skill_markdown is required and resources may be omitted.
PyObject* skill_from_bundle(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 2> names = {"skill_markdown", "resources"};
    std::array<PyObject*, 2> values;
    if (!parse_arguments(args, kwargs, "from_bundle", names, 1, values)) return nullptr;
    auto markdown = to_byte_string(values[0], "skill_markdown");
    if (!markdown) return nullptr;
    auto resources = read_host_resources(values[1]);
    if (!resources) return nullptr;
    auto result = skill::load_skill_bundle(*markdown, std::move(*resources));
    if (!result) {
        const skill::BundleError& error = result.error();
        // A bundle error carries a code, message, path and field, and all four are passed to the
        // raised exception.
        return raise_skill_bundle_error(error.code, error.message, error.path, error.field);
    }
    return wrap_skill(std::move(*result)).release();
}

PyObject* skill_install_to(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 5> names = {"skill", "directory", "skill_name",
                                                         "overwrite", "file_system"};
    std::array<PyObject*, 5> values;
    if (!parse_arguments(args, kwargs, "skill_install_to", names, 1, values)) return nullptr;
    const skill::Skill* record = skill_of(values[0], "skill");
    if (record == nullptr) return nullptr;
    // values[1] onward holds directory, skill_name, overwrite and file_system, which is the
    // install layout.
    return install(*record, &values[1], false);
}

PyObject* install_skill(PyObject* self, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 4> names = {"directory", "skill_name", "overwrite",
                                                         "file_system"};
    std::array<PyObject*, 4> values;
    if (!parse_arguments(args, kwargs, "install_to", names, 0, values)) return nullptr;
    // self goes through the same Skill check as any argument, under the name "self".
    const skill::Skill* record = skill_of(self, "self");
    if (record == nullptr) return nullptr;
    return install(*record, values.data(), false);
}

PyObject* replace_skill(PyObject* self, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 3> names = {"directory", "skill_name",
                                                         "file_system"};
    std::array<PyObject*, 3> values;
    if (!parse_arguments(args, kwargs, "replace_to", names, 0, values)) return nullptr;
    const skill::Skill* record = skill_of(self, "self");
    if (record == nullptr) return nullptr;
    // true selects replace: there is no overwrite argument, and file_system is the third value.
    return install(*record, values.data(), true);
}

PyObject* resolve_skills_directory(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 2> names = {"agent", "global_"};
    std::array<PyObject*, 2> values;
    if (!parse_arguments(args, kwargs, "resolve_skills_directory", names, 0, values)) {
        return nullptr;
    }
    // Defaults are agent "agents" and global_ false, used when an argument is absent.
    std::string agent = "agents";
    if (values[0] != nullptr) {
        auto text = to_text(values[0], "agent");
        if (!text) return nullptr;
        agent = std::move(*text);
    }
    bool global = false;
    if (values[1] != nullptr) {
        auto flag = to_flag(values[1], "global_");
        if (!flag) return nullptr;
        global = *flag;
    }
    // Resolution reads a snapshot of the environment taken here, with the lock held.
    auto directory = dirs::resolve_skills_directory(agent, global, Environment::capture());
    if (!directory) return raise_runtime_error(directory.error());
    return plain_path_value(*directory).release();
}

PyObject* discover_installed_skills(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 2> names = {"directory", "file_system"};
    std::array<PyObject*, 2> values;
    if (!parse_arguments(args, kwargs, "discover_installed_skills", names, 0, values)) {
        return nullptr;
    }
    // Same default directory rule as install and remove.
    auto directory = to_skills_directory(values[0]);
    if (!directory) return nullptr;
    // values[1] is file_system. A successful discovery yields a vector of records, which is
    // converted with wrap_skills instead of skill_value.
    return on_file_system(
        values[1],
        [&](fs::FileSystem& file_system) {
            return skill::discover_installed(file_system, *directory);
        },
        [](std::vector<skill::Skill> skills) { return wrap_skills(std::move(skills)).release(); });
}

PyObject* remove_skill(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 3> names = {"name", "directory", "file_system"};
    std::array<PyObject*, 3> values;
    // Only name is required.
    if (!parse_arguments(args, kwargs, "remove_skill", names, 1, values)) return nullptr;
    auto name = to_text(values[0], "name");
    if (!name) return nullptr;
    auto directory = to_skills_directory(values[1]);
    if (!directory) return nullptr;
    return on_file_system(
        values[2],
        [&](fs::FileSystem& file_system) {
            // The removed skill's record comes back and is wrapped like a loaded one.
            return skill::remove_installed(file_system, *directory, *name);
        },
        skill_value);
}

}  // namespace mivora::module
