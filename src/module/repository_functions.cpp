/*
 * Exposes repository operations to the interpreter. They split a repository URL into its parts,
 * discover a repository's skills through a host transport object, and compare installed skills
 * with discovered ones. Each function parses its arguments and converts them to core values while
 * holding the interpreter lock, then runs the core operation and turns a core failure into
 * RuntimeError. Discovery and update detection release the lock while the core runs. Discovery
 * collects skip messages during that time and issues them as RuntimeWarning only once the lock is
 * held again.
 */
#include "module/repository_functions.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/providers/credentials.hpp"
#include "core/providers/discovery.hpp"
#include "core/providers/location.hpp"
#include "core/util/environment.hpp"
#include "core/util/repository_provider.hpp"
#include "core/providers/update_detection.hpp"
#include "core/util/environment.hpp"
#include "module/arguments.hpp"
#include "module/convert.hpp"
#include "module/host_transport.hpp"
#include "module/py_ref.hpp"
#include "module/skill_type.hpp"

namespace mivora::module {

// A signature line followed by "--" and a blank line is the layout the interpreter reads to build
// the function's text signature for help and inspect.
const char kParseRepositoryLocationDoc[] =
    "parse_repository_location(repository_url, provider=None)\n--\n\n"
    "Split a repository URL into provider, base_url, namespace, repo, path, url and ref.";
const char kDiscoverRepositorySkillsDoc[] =
    "discover_repository_skills(repository_url, transport, provider=None)\n--\n\n"
    "The skills at a repository URL, fetched through transport.get(url, headers=..., "
    "params=...),\nwhich returns the response body as bytes. A skill whose SKILL.md cannot be "
    "read is\nskipped with a RuntimeWarning, unless no skill can be read.";
const char kRepositoryVersionsMatchDoc[] =
    "repository_versions_match(installed, available)\n--\n\n"
    "Whether both skills come from the same repository source at the same commit.";
const char kAvailableRepositoryUpdateDoc[] =
    "available_repository_update(installed, discovered)\n--\n\n"
    "The discovered skill that updates an installed one, or None when it is current.";

namespace {

// An absent provider is detected from the URL; a name that is not one of
// the three is an operation failure, raised as RuntimeError.
std::optional<std::optional<RepositoryProvider>> to_provider(PyObject* value) {
    auto name = to_optional_text(value, "provider");
    // An outer empty optional means an exception is already set. An inner empty optional means no
    // provider name was given, so the core detects the provider from the URL.
    if (!name) return std::nullopt;
    if (!*name) return std::optional<RepositoryProvider>();
    auto provider = parse_provider_name(**name);
    if (!provider) {
        raise_runtime_error(provider.error());
        return std::nullopt;
    }
    return std::optional<RepositoryProvider>(*provider);
}

bool set_item(const PyRef& dict, const char* key, const PyRef& value) {
    // A null value means its conversion failed with an exception set. The item is then skipped,
    // and false ends the && chain in location_value at the first failure.
    return value && PyDict_SetItemString(dict.get(), key, value.get()) == 0;
}

PyRef location_value(const providers::RepositoryLocation& location) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return {};
    PyRef provider = text_value(provider_name(location.provider));
    bool built = set_item(dict, "provider", provider) &&
                 set_item(dict, "base_url", text_value(location.base_url)) &&
                 set_item(dict, "namespace", text_value(location.namespace_)) &&
                 set_item(dict, "repo", text_value(location.repo)) &&
                 set_item(dict, "path", text_value(location.path)) &&
                 set_item(dict, "url", text_value(location.url)) &&
                 set_item(dict, "ref", optional_text_value(location.ref));
    return built ? dict : PyRef();
}

// Copies of the records of a sequence of Skill instances; a str is refused.
std::optional<std::vector<skill::Skill>> to_skill_list(PyObject* value, const char* name) {
    // A str is itself a sequence of one-character strings, so it is refused up front rather than
    // read item by item.
    if (PyUnicode_Check(value) || !PySequence_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be a sequence of Skill, not %S", name,
                     type_name(value).get());
        return std::nullopt;
    }
    Py_ssize_t count = PySequence_Size(value);
    if (count < 0) return std::nullopt;
    std::vector<skill::Skill> records;
    records.reserve(static_cast<size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyRef item = PyRef::steal(PySequence_GetItem(value, i));
        if (!item) return std::nullopt;
        const skill::Skill* record = skill_of(item.get(), name);
        if (record == nullptr) return std::nullopt;
        records.push_back(*record);
    }
    return records;
}

}  // namespace

PyObject* parse_repository_location(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 2> names = {"repository_url", "provider"};
    std::array<PyObject*, 2> values;
    // Only repository_url is required; provider may be omitted.
    if (!parse_arguments(args, kwargs, "parse_repository_location", names, 1, values)) {
        return nullptr;
    }
    auto url = to_text(values[0], "repository_url");
    if (!url) return nullptr;
    auto provider = to_provider(values[1]);
    if (!provider) return nullptr;
    auto location = providers::parse_repository_location(*url, *provider);
    if (!location) return raise_runtime_error(location.error());
    // If any conversion fails, location_value returns an empty reference, and release() then
    // returns null with the exception still set.
    return location_value(*location).release();
}

PyObject* discover_repository_skills(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 3> names = {"repository_url", "transport",
                                                         "provider"};
    std::array<PyObject*, 3> values;
    // The first two arguments are required; provider may be omitted, and the provider is then
    // detected from the URL.
    if (!parse_arguments(args, kwargs, "discover_repository_skills", names, 2, values)) {
        return nullptr;
    }
    auto url = to_text(values[0], "repository_url");
    if (!url) return nullptr;
    auto provider = to_provider(values[2]);
    if (!provider) return nullptr;

    // Host calls carry no stored credentials: only the environment's tokens
    // apply, read here while the lock keeps other threads from changing them.
    net::ClientSettings settings;
    settings.environment = Environment::capture();
    // Built while the lock is still held, as the constructor requires.
    HostTransport transport(values[1]);
    // Result must hold a value before the block; the assignment inside the block replaces it.
    Result<std::vector<skill::Skill>> skills = fail("");
    Warnings skipped;
    {
        // Every transport request takes the lock back for its own duration.
        ReleasedGil unlocked;
        // The skip callback runs while the lock is released, so it only appends to a C++ vector
        // and makes no interpreter call.
        skills = providers::discover_repository_skills(
            *url, *provider, settings, transport,
            [&skipped](const std::string& message) { skipped.push_back(message); });
    }
    // Returning null here reports an exception to the interpreter ahead of any discovery error or
    // skip warning.
    if (transport.host().restore_interruption()) return nullptr;
    if (!skills) {
        return raise_runtime_error(skills.error(), transport.host().cause_of(skills.error()));
    }
    // Warned with the lock held again; a filter that turns warnings into
    // errors makes the first one the call's exception.
    for (const std::string& warning : skipped) {
        // Stack level 1 attributes each warning to the code that called this function.
        if (PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) != 0) return nullptr;
    }
    return wrap_skills(std::move(*skills)).release();
}

PyObject* repository_versions_match(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 2> names = {"installed", "available"};
    std::array<PyObject*, 2> values;
    // Both skills are required, and each must be a Skill instance.
    if (!parse_arguments(args, kwargs, "repository_versions_match", names, 2, values)) {
        return nullptr;
    }
    const skill::Skill* installed = skill_of(values[0], "installed");
    if (installed == nullptr) return nullptr;
    const skill::Skill* available = skill_of(values[1], "available");
    if (available == nullptr) return nullptr;
    // Unlike the update search below, this comparison runs with the lock held.
    return bool_value(providers::repository_versions_match(*installed, *available)).release();
}

PyObject* available_repository_update(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 2> names = {"installed", "discovered"};
    std::array<PyObject*, 2> values;
    if (!parse_arguments(args, kwargs, "available_repository_update", names, 2, values)) {
        return nullptr;
    }
    const skill::Skill* installed = skill_of(values[0], "installed");
    if (installed == nullptr) return nullptr;
    // Copies: the caller may change the sequence while the lock is released.
    auto discovered = to_skill_list(values[1], "discovered");
    if (!discovered) return nullptr;
    Result<std::optional<skill::Skill>> update = fail("");
    {
        // `installed` stays alive: the caller's reference holds its instance.
        ReleasedGil unlocked;
        update = providers::available_repository_update(*installed, *discovered);
    }
    if (!update) return raise_runtime_error(update.error());
    // None when no discovered skill updates the installed one; otherwise the chosen record is
    // wrapped as a new Skill instance.
    if (!*update) Py_RETURN_NONE;
    return wrap_skill(std::move(**update)).release();
}

}  // namespace mivora::module
