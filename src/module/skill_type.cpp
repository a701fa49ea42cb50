/*
 * Defines the Python Skill type as a heap type built from a spec. Each instance holds a
 * heap-allocated skill::Skill record behind a pointer, and every property is read-only. skill_new
 * converts the keyword arguments into a record, renders its raw text and hands it to wrap_skill,
 * which allocates the instance. Other module code uses wrap_skills and skill_of to pass records to
 * Python and read them back. Every property and method reads the record through record_of and
 * builds fresh Python values, and every slot except dealloc runs behind guarded. The type is built
 * lazily, since wrap_skill and skill_of both call skill_type first.
 */
#include "module/skill_type.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/util/repository_provider.hpp"
#include "core/skill/document.hpp"
#include "core/skill/resources.hpp"
#include "module/arguments.hpp"
#include "module/boundary.hpp"
#include "module/convert.hpp"
#include "module/host_classes.hpp"
#include "module/skill_functions.hpp"

namespace mivora::module {
namespace {

// Instances own their record through a pointer so that the object layout
// stays a plain C struct, as the stable ABI wants it.
struct SkillObject {
    // The record pointer that follows the header is set by wrap_skill right after tp_alloc, and
    // only skill_dealloc deletes it.
    PyObject_HEAD
    skill::Skill* record;
};

// The one process-wide Skill type.
PyObject* the_skill_type = nullptr;

// Unchecked cast: callers must already hold a Skill instance. skill_of does the type check for
// objects that arrive from Python.
const skill::Skill& record_of(PyObject* self) { return *reinterpret_cast<SkillObject*>(self)->record; }

// The type is read before the object is freed, because Py_TYPE(self) cannot be read afterwards.
// The type is released last because instances of a heap type hold a reference to it.
void skill_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    delete reinterpret_cast<SkillObject*>(self)->record;
    // tp_free is fetched through PyType_GetSlot because the stable ABI does not expose the fields
    // of the type struct.
    auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_object(self);
    Py_DECREF(type);
}

// The subtype argument is ignored: the instance always comes from wrap_skill. Without
// Py_TPFLAGS_BASETYPE the type cannot be subclassed anyway. The 2 matches the two leading
// parameters, name and description, that have no default in kSkillDoc.
PyObject* skill_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 14> names = {
        "name",      "description",   "path",          "body",
        "license",   "compatibility", "metadata",      "allowed_tools",
        "resources", "resource_warnings", "source",    "package_name",
        "package_version", "package_ecosystem"};
    std::array<PyObject*, 14> values;
    if (!parse_arguments(args, kwargs, "Skill", names, 2, values)) return nullptr;

    skill::Skill record;
    auto name = to_text(values[0], "name");
    if (!name) return nullptr;
    record.name = std::move(*name);
    auto description = to_text(values[1], "description");
    if (!description) return nullptr;
    record.description = std::move(*description);
    auto path = to_optional_path(values[2], "path");
    if (!path) return nullptr;
    record.path = std::move(*path);
    // A missing body keeps the record's default. Unlike metadata and resource_warnings, a None
    // body is not skipped here and goes to to_text.
    if (values[3] != nullptr) {
        auto body = to_text(values[3], "body");
        if (!body) return nullptr;
        record.body = std::move(*body);
    }
    // The to_optional_* converters return an outer empty value on error, with the exception set,
    // and an inner empty value for None.
    auto license = to_optional_text(values[4], "license");
    if (!license) return nullptr;
    record.license = std::move(*license);
    auto compatibility = to_optional_text(values[5], "compatibility");
    if (!compatibility) return nullptr;
    record.compatibility = std::move(*compatibility);
    // metadata that is missing or None leaves the record's default map in place.
    if (!is_absent(values[6])) {
        auto metadata = to_text_map(values[6], "metadata");
        if (!metadata) return nullptr;
        record.metadata = std::move(*metadata);
    }
    auto allowed_tools = to_optional_text(values[7], "allowed_tools");
    if (!allowed_tools) return nullptr;
    record.allowed_tools = std::move(*allowed_tools);
    // The value is passed as given, whether present or not, so read_host_resources alone decides
    // how an absent value is read.
    auto resources = read_host_resources(values[8]);
    if (!resources) return nullptr;
    record.resources = std::move(*resources);
    if (!is_absent(values[9])) {
        auto warnings = to_text_list(values[9], "resource_warnings");
        if (!warnings) return nullptr;
        record.resource_warnings = std::move(*warnings);
    }
    auto source = to_optional_text(values[10], "source");
    if (!source) return nullptr;
    // source is a plain string in the record, so None keeps its default instead of clearing it.
    if (*source) record.source = std::move(**source);
    auto package_name = to_optional_text(values[11], "package_name");
    if (!package_name) return nullptr;
    record.package_name = std::move(*package_name);
    auto package_version = to_optional_text(values[12], "package_version");
    if (!package_version) return nullptr;
    record.package_version = std::move(*package_version);
    auto package_ecosystem = to_optional_text(values[13], "package_ecosystem");
    if (!package_ecosystem) return nullptr;
    record.package_ecosystem = std::move(*package_ecosystem);

    // raw is always rendered from the fields, so a constructed Skill cannot carry raw bytes that
    // disagree with its fields. Records built elsewhere and passed to wrap_skill keep their own
    // raw.
    record.raw = skill::render_skill_text(record);
    return wrap_skill(std::move(record)).release();
}

// Example: name "demo" with no path gives Skill(name=<quoted demo>, path=None). With a path, it is
// shown inside Some(...).
PyObject* skill_repr(PyObject* self) {
    const skill::Skill& record = record_of(self);
    std::string text = "Skill(name=" + skill::quoted_for_message(record.name) + ", path=";
    text += record.path ? "Some(" + skill::quoted_for_message(*record.path) + ")" : "None";
    text += ")";
    return text_value(text).release();
}

PyObject* skill_richcompare(PyObject* self, PyObject* other, int op) {
    // Only == and != are supported. Ordering operators and non-Skill operands return
    // NotImplemented, so Python falls back to its default handling. the_skill_type is already set
    // here, because self is an instance of it.
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, reinterpret_cast<PyTypeObject*>(the_skill_type))) {
        Py_RETURN_NOTIMPLEMENTED;
    }
    bool equal = record_of(self) == record_of(other);
    return bool_value(op == Py_EQ ? equal : !equal).release();
}

// Properties.

template <std::string skill::Skill::*Field>
PyObject* get_text(PyObject* self, void*) {
    return text_value(record_of(self).*Field).release();
}

template <std::optional<std::string> skill::Skill::*Field>
PyObject* get_optional_text(PyObject* self, void*) {
    return optional_text_value(record_of(self).*Field).release();
}

PyObject* get_repository_provider(PyObject* self, void*) {
    const auto& provider = record_of(self).repository_provider;
    // No provider gives None. Otherwise provider_name turns the provider into its text.
    if (!provider) Py_RETURN_NONE;
    return text_value(provider_name(*provider)).release();
}

// raw is exposed as bytes, whereas the text property renders a str from the fields again on every
// access.
PyObject* get_raw(PyObject* self, void*) { return bytes_value(record_of(self).raw).release(); }

PyObject* get_text_document(PyObject* self, void*) {
    return text_value(skill::render_skill_text(record_of(self))).release();
}

PyObject* get_metadata(PyObject* self, void*) {
    return text_map_value(record_of(self).metadata).release();
}

PyObject* get_path(PyObject* self, void*) {
    return optional_path_value(record_of(self).path).release();
}

PyObject* get_directory_name(PyObject* self, void*) {
    return text_value(skill::directory_name(record_of(self))).release();
}

PyObject* get_skill_markdown_path(PyObject* self, void*) {
    return optional_path_value(skill::skill_markdown_path(record_of(self))).release();
}

// A fresh list of fresh SkillResource objects, optionally of one kind.
PyObject* resource_list(PyObject* self, const char* kind) {
    PyRef list = PyRef::steal(PyList_New(0));
    if (!list) return nullptr;
    for (const skill::Resource& resource : record_of(self).resources) {
        if (kind != nullptr && resource.kind != kind) continue;
        PyRef item = make_skill_resource(resource);
        if (!item || PyList_Append(list.get(), item.get()) < 0) return nullptr;
    }
    return list.release();
}

PyObject* get_resources(PyObject* self, void*) { return resource_list(self, nullptr); }
PyObject* get_scripts(PyObject* self, void*) { return resource_list(self, "script"); }
PyObject* get_references(PyObject* self, void*) { return resource_list(self, "reference"); }
PyObject* get_assets(PyObject* self, void*) { return resource_list(self, "asset"); }

PyObject* get_resource_warnings(PyObject* self, void*) {
    return text_list_value(record_of(self).resource_warnings).release();
}

// A read-only property behind the exception boundary.
template <getter Get>
constexpr PyGetSetDef property(const char* name) {
    // With a null setter and deleter, assigning or deleting the attribute raises AttributeError.
    return {name, guarded<Get>, nullptr, nullptr, nullptr};
}

// "path" and "directory" share get_path and always return the same value. The all-null entry ends
// the table.
PyGetSetDef skill_getset[] = {
    property<get_text<&skill::Skill::name>>("name"),
    property<get_text<&skill::Skill::description>>("description"),
    property<get_text<&skill::Skill::body>>("body"),
    property<get_text<&skill::Skill::source>>("source"),
    property<get_optional_text<&skill::Skill::license>>("license"),
    property<get_optional_text<&skill::Skill::compatibility>>("compatibility"),
    property<get_optional_text<&skill::Skill::allowed_tools>>("allowed_tools"),
    property<get_optional_text<&skill::Skill::package_name>>("package_name"),
    property<get_optional_text<&skill::Skill::package_version>>("package_version"),
    property<get_optional_text<&skill::Skill::package_ecosystem>>("package_ecosystem"),
    property<get_repository_provider>("repository_provider"),
    property<get_optional_text<&skill::Skill::repository_url>>("repository_url"),
    property<get_optional_text<&skill::Skill::repository_commit_sha>>("repository_commit_sha"),
    property<get_raw>("raw"),
    property<get_text_document>("text"),
    property<get_metadata>("metadata"),
    property<get_path>("path"),
    property<get_path>("directory"),
    property<get_directory_name>("directory_name"),
    property<get_skill_markdown_path>("skill_markdown_path"),
    property<get_resources>("resources"),
    property<get_scripts>("scripts"),
    property<get_references>("references"),
    property<get_assets>("assets"),
    property<get_resource_warnings>("resource_warnings"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Methods.

template <bool (*Predicate)(const skill::Skill&)>
PyObject* predicate_method(PyObject* self, PyObject*) {
    // Under METH_NOARGS the second argument is always null and goes unused.
    return bool_value(Predicate(record_of(self))).release();
}

PyObject* get_resource(PyObject* self, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 1> names = {"relative_path"};
    std::array<PyObject*, 1> values;
    if (!parse_arguments(args, kwargs, "get_resource", names, 1, values)) return nullptr;
    auto relative_path = to_path(values[0], "relative_path");
    if (!relative_path) return nullptr;
    // Backslashes become forward slashes before the lookup, so "scripts\\run.py" finds the
    // resource stored as "scripts/run.py".
    std::replace(relative_path->begin(), relative_path->end(), '\\', '/');
    const skill::Resource* resource = skill::get_resource(record_of(self), *relative_path);
    if (resource == nullptr) Py_RETURN_NONE;
    return make_skill_resource(*resource).release();
}

PyObject* matches(PyObject* self, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 1> names = {"other"};
    std::array<PyObject*, 1> values;
    if (!parse_arguments(args, kwargs, "matches", names, 1, values)) return nullptr;
    // skill_of raises TypeError naming "other" when the argument is not a Skill.
    const skill::Skill* other = skill_of(values[0], "other");
    if (other == nullptr) return nullptr;
    return bool_value(skill::matches(record_of(self), *other)).release();
}

PyObject* package_reference(PyObject* self, PyObject*) {
    return optional_text_value(skill::package_reference(record_of(self))).release();
}

PyObject* managed_metadata(PyObject* self, PyObject*) {
    return text_map_value(skill::managed_metadata(record_of(self))).release();
}

template <class Function>
PyCFunction as_method(Function function) {
    // Casting through the generic function pointer type void(*)() avoids
    // incompatible-function-cast warnings. The METH_* flags in each entry tell Python the real
    // signature.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

constexpr int kKeywords = METH_VARARGS | METH_KEYWORDS;

// Entries flagged METH_CLASS receive the type object, not an instance, as their first argument.
PyMethodDef skill_methods[] = {
    {"from_text", as_method(guarded<class_from_text>), kKeywords | METH_CLASS,
     "from_text($cls, text, path=None, source=None, package_name=None, package_version=None, "
     "package_ecosystem=None, file_system=None)\n--\n\n"
     "Parse a skill from SKILL.md text; with path, attach that directory and its resources."},
    {"from_file", as_method(guarded<class_from_file>), kKeywords | METH_CLASS,
     "from_file($cls, path, source=None, package_name=None, package_version=None, "
     "package_ecosystem=None, file_system=None)\n--\n\n"
     "Load a skill from its SKILL.md file."},
    {"from_dir", as_method(guarded<class_from_dir>), kKeywords | METH_CLASS,
     "from_dir($cls, path, source=None, package_name=None, package_version=None, "
     "package_ecosystem=None, file_system=None)\n--\n\n"
     "Load a skill and its resources from its directory."},
    {"from_bundle", as_method(guarded<skill_from_bundle>), kKeywords | METH_CLASS,
     "from_bundle($cls, skill_markdown, resources=None)\n--\n\n"
     "Load a complete skill bundle from in-memory bytes without filesystem access."},
    {"get_resource", as_method(guarded<get_resource>), kKeywords,
     "get_resource($self, relative_path)\n--\n\n"
     "The resource at relative_path, or None."},
    {"is_installed", as_method(guarded<predicate_method<skill::is_installed>>), METH_NOARGS,
     "is_installed($self)\n--\n\n"
     "Whether the metadata holds any of the keys that installation writes."},
    {"is_dependency", as_method(guarded<predicate_method<skill::is_dependency>>), METH_NOARGS,
     "is_dependency($self)\n--\n\n"
     "Whether the skill came from a project dependency."},
    {"can_update", as_method(guarded<predicate_method<skill::can_update>>), METH_NOARGS,
     "can_update($self)\n--\n\n"
     "Whether the skill has a source that can be checked for updates."},
    {"is_text", as_method(guarded<predicate_method<skill::is_text>>), METH_NOARGS,
     "is_text($self)\n--\n\n"
     "Whether the raw document is valid UTF-8."},
    {"matches", as_method(guarded<matches>), kKeywords,
     "matches($self, other)\n--\n\n"
     "Whether this skill and other stand for the same skill."},
    {"package_reference", as_method(guarded<package_reference>), METH_NOARGS,
     "package_reference($self)\n--\n\n"
     "The package that ships the skill, such as demo==1.2, or None."},
    {"managed_metadata", as_method(guarded<managed_metadata>), METH_NOARGS,
     "managed_metadata($self)\n--\n\n"
     "The metadata with the provenance keys that installation writes."},
    {"install_to", as_method(guarded<install_skill>), kKeywords,
     "install_to($self, directory=None, skill_name=None, overwrite=False, file_system=None)\n--\n\n"
     "Install the skill into a skills directory and return it as read back."},
    {"replace_to", as_method(guarded<replace_skill>), kKeywords,
     "replace_to($self, directory=None, skill_name=None, file_system=None)\n--\n\n"
     "Replace the installed skill as a whole and return it as read back."},
    {nullptr, nullptr, 0, nullptr},
};

const char kSkillDoc[] =
    "Skill(name, description, path=None, body=\"\", license=None, compatibility=None, "
    "metadata=None, allowed_tools=None, resources=None, resource_warnings=None, source=None, "
    "package_name=None, package_version=None, package_ecosystem=None)\n--\n\n"
    "An agent skill: its SKILL.md fields, resources and provenance. Immutable.";

// Only tp_new is given for construction. No tp_init exists, so all argument checking happens in
// skill_new.
PyType_Slot skill_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(guarded<skill_new>)},
    {Py_tp_repr, reinterpret_cast<void*>(guarded<skill_repr>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(guarded<skill_richcompare>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(skill_dealloc)},
    {Py_tp_getset, skill_getset},
    {Py_tp_methods, skill_methods},
    {Py_tp_doc, const_cast<char*>(kSkillDoc)},
    {0, nullptr},
};

// The basic size covers the header plus the record pointer, and the item size is 0. IMMUTABLETYPE
// stops attributes from being set on the type itself.
PyType_Spec skill_spec = {
    "mivora._core.Skill",
    sizeof(SkillObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    skill_slots,
};

}  // namespace

PyObject* skill_type() {
    // If PyType_FromSpec fails, the_skill_type stays null and the next call tries again. On
    // success, the new reference is kept for the life of the process.
    if (the_skill_type == nullptr) the_skill_type = PyType_FromSpec(&skill_spec);
    return the_skill_type;
}

// This path skips skill_new, so no arguments are parsed and the record's raw is kept as passed in.
// An empty PyRef comes back if the type cannot be created or allocation fails.
PyRef wrap_skill(skill::Skill record) {
    PyObject* type = skill_type();
    if (type == nullptr) return {};
    auto allocate = reinterpret_cast<allocfunc>(
        PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type), Py_tp_alloc));
    PyRef object = PyRef::steal(allocate(reinterpret_cast<PyTypeObject*>(type), 0));
    if (!object) return {};
    reinterpret_cast<SkillObject*>(object.get())->record = new skill::Skill(std::move(record));
    return object;
}

PyRef wrap_skills(std::vector<skill::Skill> records) {
    PyRef list = PyRef::steal(PyList_New(0));
    if (!list) return {};
    for (skill::Skill& record : records) {
        PyRef item = wrap_skill(std::move(record));
        // On failure the list is dropped, freeing the items already made. Records not yet moved
        // are destroyed with the vector.
        if (!item || PyList_Append(list.get(), item.get()) < 0) return {};
    }
    return list;
}

// Calls skill_type first, so this works even before any Skill has been created.
const skill::Skill* skill_of(PyObject* value, const char* name) {
    PyObject* type = skill_type();
    if (type == nullptr) return nullptr;
    if (!PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject*>(type))) {
        PyErr_Format(PyExc_TypeError, "%s must be Skill, not %S", name, type_name(value).get());
        return nullptr;
    }
    return &record_of(value);
}

}  // namespace mivora::module
