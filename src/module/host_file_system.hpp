#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/file_system.hpp"
#include "module/host_object.hpp"

namespace mivora::module {

// A FileSystem backed by a host object with the nine methods of the same
// names. Safe to call from threads that do not hold the interpreter lock:
// every operation takes it for its own duration. A host exception becomes
// the error "{qualname}: {text}".
class HostFileSystem final : public fs::FileSystem {
public:
    // Must be called with the interpreter lock held.
    explicit HostFileSystem(PyObject* host) : host_(host) {}
    HostFileSystem(const HostFileSystem&) = delete;
    HostFileSystem& operator=(const HostFileSystem&) = delete;

    Result<std::string> read_bytes(const std::string& path,
                                   std::optional<std::uint64_t> limit = std::nullopt) override;
    Status write_bytes(const std::string& path, std::string_view data) override;
    Result<std::vector<std::string>> list_files(const std::string& path) override;
    Result<bool> exists(const std::string& path) override;
    Result<bool> is_dir(const std::string& path) override;
    Status make_dir(const std::string& path, bool parents, bool exist_ok) override;
    Status remove_tree(const std::string& path) override;
    Status replace_tree(const std::string& target, const std::string& staging,
                        Warnings& warnings) override;
    Result<std::string> resolve(const std::string& path) override;

    // What the host raised during the operation (see HostObject).
    const HostObject& host() const { return host_; }

private:
    Result<PyRef> call_with_path(const char* method, const std::string& path);
    Result<bool> ask_bool(const char* method, const std::string& path);
    bool present(const std::string& path);

    HostObject host_;
};

// The text a host resolve result is corrected to when a Windows host turned
// a POSIX absolute path into "\tmp\x": "/tmp/x", or nullopt when the text
// is not of that shape.
std::optional<std::string> windows_root_candidate(std::string_view resolved);

}  // namespace mivora::module
