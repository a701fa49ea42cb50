#pragma once

#include <Python.h>

namespace mivora::module {

// The module functions that load, install, find and remove skills, and the
// Skill methods that share their work.
PyObject* skill_from_text(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* skill_from_file(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* skill_from_dir(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* skill_install_to(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* resolve_skills_directory(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* discover_installed_skills(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* remove_skill(PyObject* self, PyObject* args, PyObject* kwargs);

// Skill.from_text, Skill.from_file, Skill.from_dir.
PyObject* class_from_text(PyObject* cls, PyObject* args, PyObject* kwargs);
PyObject* class_from_file(PyObject* cls, PyObject* args, PyObject* kwargs);
PyObject* class_from_dir(PyObject* cls, PyObject* args, PyObject* kwargs);
// Skill.install_to and Skill.replace_to: the instance comes first.
PyObject* install_skill(PyObject* skill, PyObject* args, PyObject* kwargs);
PyObject* replace_skill(PyObject* skill, PyObject* args, PyObject* kwargs);
// Skill.from_bundle.
PyObject* skill_from_bundle(PyObject* cls, PyObject* args, PyObject* kwargs);

extern const char kSkillFromTextDoc[];
extern const char kSkillFromFileDoc[];
extern const char kSkillFromDirDoc[];
extern const char kSkillInstallToDoc[];
extern const char kResolveSkillsDirectoryDoc[];
extern const char kDiscoverInstalledSkillsDoc[];
extern const char kRemoveSkillDoc[];

}  // namespace mivora::module
