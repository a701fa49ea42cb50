/*
 * Implements fs::FileSystem by forwarding each operation to the method of the same name on a host
 * Python object through HostObject. Each public operation takes the interpreter lock for its own
 * duration, turns its C++ arguments into Python objects, calls the host and converts the answer
 * back. Any Python failure becomes a core error through host_.failure(), which also keeps the
 * host's exception for later reporting. The private helpers call_with_path, ask_bool and present
 * rely on their caller already holding the lock. resolve corrects a Windows host's rendering of
 * POSIX absolute paths.
 */
#include "module/host_file_system.hpp"

#include <algorithm>

#include "module/convert.hpp"
#include "module/host_object.hpp"

namespace mivora::module {

std::optional<std::string> windows_root_candidate(std::string_view resolved) {
    // Only text that starts with exactly one backslash qualifies. "C:\x" fails the first test, and
    // a UNC path "\\server\share" fails the second.
    if (resolved.empty() || resolved[0] != '\\') return std::nullopt;
    if (resolved.size() >= 2 && resolved[1] == '\\') return std::nullopt;
    // The whole leading run of slashes and backslashes is skipped. "\tmp\x" gives "/tmp/x", "\/a"
    // gives "/a", and "\" alone gives "/".
    size_t start = resolved.find_first_not_of("\\/");
    std::string rest = start == std::string_view::npos ? std::string() : std::string(resolved.substr(start));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return "/" + rest;
}

Result<PyRef> HostFileSystem::call_with_path(const char* method, const std::string& path) {
    PyRef path_object = path_value(path);
    // A failed conversion leaves its exception pending, and failure() turns that exception into
    // the error.
    if (!path_object) return host_.failure();
    return host_.call(method, tuple_of({path_object.get()}));
}

Result<bool> HostFileSystem::ask_bool(const char* method, const std::string& path) {
    auto result = call_with_path(method, path);
    if (!result) return std::unexpected(result.error());
    // The method name labels the conversion error when the host returns something that is not a
    // flag.
    auto flag = to_flag(result->get(), method);
    if (!flag) return host_.failure();
    return *flag;
}

Result<std::string> HostFileSystem::read_bytes(const std::string& path,
                                               std::optional<std::uint64_t> limit) {
    HeldGil held;
    PyRef path_object = path_value(path);
    if (!path_object) return host_.failure();
    // A missing limit is sent as fs::kDefaultReadLimit, so the host always receives an explicit
    // limit.
    PyRef limit_object = PyRef::steal(PyLong_FromUnsignedLongLong(limit.value_or(fs::kDefaultReadLimit)));
    if (!limit_object) return host_.failure();
    auto result = host_.call("read_bytes", tuple_of({path_object.get(), limit_object.get()}));
    if (!result) return std::unexpected(result.error());
    // The host's answer must convert to a byte string; anything else becomes an error.
    auto bytes = to_byte_string(result->get(), "read_bytes result");
    if (!bytes) return host_.failure();
    return std::move(*bytes);
}

Status HostFileSystem::write_bytes(const std::string& path, std::string_view data) {
    HeldGil held;
    PyRef path_object = path_value(path);
    if (!path_object) return host_.failure();
    PyRef data_object = bytes_value(data);
    if (!data_object) return host_.failure();
    auto result = host_.call("write_bytes", tuple_of({path_object.get(), data_object.get()}));
    if (!result) return std::unexpected(result.error());
    return {};
}

Result<std::vector<std::string>> HostFileSystem::list_files(const std::string& path) {
    HeldGil held;
    auto result = call_with_path("list_files", path);
    if (!result) return std::unexpected(result.error());
    auto names = to_os_text_list(result->get(), "list_files result");
    if (!names) return host_.failure();
    return std::move(*names);
}

Result<bool> HostFileSystem::exists(const std::string& path) {
    HeldGil held;
    return ask_bool("exists", path);
}

Result<bool> HostFileSystem::is_dir(const std::string& path) {
    HeldGil held;
    return ask_bool("is_dir", path);
}

Status HostFileSystem::make_dir(const std::string& path, bool parents, bool exist_ok) {
    HeldGil held;
    PyRef path_object = path_value(path);
    if (!path_object) return host_.failure();
    PyRef keywords = PyRef::steal(PyDict_New());
    if (!keywords ||
        PyDict_SetItemString(keywords.get(), "parents", parents ? Py_True : Py_False) < 0 ||
        PyDict_SetItemString(keywords.get(), "exist_ok", exist_ok ? Py_True : Py_False) < 0) {
        return host_.failure();
    }
    // The call is make_dir(path, parents=..., exist_ok=...), with both flags passed by keyword.
    auto result = host_.call("make_dir", tuple_of({path_object.get()}), keywords);
    if (!result) return std::unexpected(result.error());
    return {};
}

Status HostFileSystem::remove_tree(const std::string& path) {
    HeldGil held;
    auto result = call_with_path("remove_tree", path);
    if (!result) return std::unexpected(result.error());
    return {};
}

Status HostFileSystem::replace_tree(const std::string& target, const std::string& staging,
                                    Warnings& /*warnings*/) {
    HeldGil held;
    PyRef target_object = path_value(target);
    if (!target_object) return host_.failure();
    PyRef staging_object = path_value(staging);
    if (!staging_object) return host_.failure();
    // The host method receives only target and staging.
    auto result =
        host_.call("replace_tree", tuple_of({target_object.get(), staging_object.get()}));
    if (!result) return std::unexpected(result.error());
    return {};
}

// A failed exists call counts as false, and is_dir is still asked. Each failed call's exception is
// still kept by host_ through failure().
bool HostFileSystem::present(const std::string& path) {
    auto exists_answer = ask_bool("exists", path);
    if (exists_answer && *exists_answer) return true;
    auto is_dir_answer = ask_bool("is_dir", path);
    return is_dir_answer && *is_dir_answer;
}

Result<std::string> HostFileSystem::resolve(const std::string& path) {
    HeldGil held;
    auto result = call_with_path("resolve", path);
    if (!result) return std::unexpected(result.error());
    auto resolved = to_path(result->get(), "resolve result");
    if (!resolved) return host_.failure();

    // A Windows host turns "/tmp/x" into "\tmp\x"; take the POSIX form back
    // when only that one is there.
    auto candidate = windows_root_candidate(*resolved);
    // The POSIX form is chosen only when the host's own answer names nothing and the candidate
    // names something. For example, "/tmp/x" resolved to "\tmp\x" returns "/tmp/x" when only
    // "/tmp/x" exists.
    if (candidate && !present(*resolved) && present(*candidate)) return std::move(*candidate);
    return std::move(*resolved);
}

}  // namespace mivora::module
