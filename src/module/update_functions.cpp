/*
 * Exposes to Python a single call that checks one installed skill against its source and replaces
 * it when a different version exists, returning a line of text that describes the outcome.
 * update_skill_now parses its arguments and copies the skill out of its Python wrapper. It then
 * builds client settings from the captured environment and picks update sources whose warnings are
 * printed to stderr; a supplied transport object takes over repository discovery. The update runs
 * with the interpreter lock released, and a failure is raised as a RuntimeError.
 */
#include "module/update_functions.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "core/fs/native_file_system.hpp"
#include "core/updates/update_now.hpp"
#include "core/util/environment.hpp"
#include "module/arguments.hpp"
#include "module/convert.hpp"
#include "module/host_transport.hpp"
#include "module/py_ref.hpp"
#include "module/skill_type.hpp"

namespace mivora::module {

const char kUpdateSkillNowDoc[] =
    "update_skill_now(installed, skills_directory, transport=None)\n--\n\n"
    "Check one installed skill against its source and replace it when a different version\n"
    "is available. Returns the line describing what happened. Repositories are reached\n"
    "through transport.get(url, headers=..., params=...) when given, else directly.";

PyObject* update_skill_now(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 3> names = {"installed", "skills_directory",
                                                         "transport"};
    std::array<PyObject*, 3> values;
    // The 2 makes installed and skills_directory required, leaving transport optional.
    if (!parse_arguments(args, kwargs, "update_skill_now", names, 2, values)) return nullptr;
    const skill::Skill* found = skill_of(values[0], "installed");
    if (found == nullptr) return nullptr;
    // A copy: the lock is released while the update runs.
    const skill::Skill installed = *found;
    auto directory = to_path(values[1], "skills_directory");
    if (!directory) return nullptr;

    // Host calls carry no stored credentials: only the environment's tokens apply.
    net::ClientSettings settings;
    settings.environment = Environment::capture();
    // Kept in this frame because the repository lambda below captures it by reference, so it must
    // outlive the update call further down.
    std::optional<HostTransport> transport;
    // The project scan's warnings reach the user as the command line shows them.
    updates::UpdateSources sources = updates::default_update_sources([](const std::string& message) {
        const std::string line = "mivora: " + message + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    });
    if (!is_absent(values[2])) {
        transport.emplace(values[2]);
        // Replaces the default repository lookup, so every repository request goes through the
        // host object's get method.
        sources.repository = [&transport](const providers::RepositoryLocation& location,
                                          const net::ClientSettings& settings) {
            return updates::discover_repository_at(location, settings, *transport);
        };
    }

    // A placeholder failure, always overwritten inside the block below.
    Result<std::string> result = fail("");
    {
        // A host transport takes the lock back for each of its requests.
        ReleasedGil unlocked;
        fs::NativeFileSystem native;
        result = updates::update_skill_now(installed, *directory, settings, native, sources);
    }
    // By this point the block has ended, so the lock is held again before any Python exception is
    // raised.
    if (!result) return raise_runtime_error(result.error());
    // release hands the new reference to the caller as the function's return value.
    return text_value(*result).release();
}

}  // namespace mivora::module
