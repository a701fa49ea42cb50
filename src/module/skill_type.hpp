#pragma once

#include <Python.h>

#include <vector>

#include "core/skill/skill.hpp"
#include "module/py_ref.hpp"

namespace mivora::module {

// Creates the Skill type on first use; later calls return the same object
// (borrowed). nullptr with an exception set on failure.
PyObject* skill_type();

// A new Skill instance owning the record.
PyRef wrap_skill(skill::Skill record);

// A new list of new Skill instances owning the records, in order.
PyRef wrap_skills(std::vector<skill::Skill> records);

// The record of a Skill instance, or nullptr with TypeError naming `name`.
const skill::Skill* skill_of(PyObject* value, const char* name);

}  // namespace mivora::module
