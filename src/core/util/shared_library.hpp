#pragma once

#include <string>

namespace mivora {

// A shared library opened on first use and kept for the life of the process.
// The heavy C libraries (HTTP, archives) are bound this way so that starting
// mivora does not pay for loading them and everything they depend on.
//
// A packaged build ships, beside the module, a small stand-in library
// (`carrier`) that links the real one, so that packaging tools see the
// dependency and bundle it. When the stand-in is there, the real library is
// reached only through it and never looked up on the system.
class SharedLibrary {
public:
    explicit SharedLibrary(const char* soname, const char* carrier = nullptr);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Why loading failed, for messages.
    const std::string& error() const { return error_; }

    // The symbol cast to the function pointer type F, or nullptr.
    template <class F>
    F function(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }

private:
    void* symbol(const char* name) const;

    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace mivora
