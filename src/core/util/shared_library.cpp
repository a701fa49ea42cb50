#include "core/util/shared_library.hpp"

#include <dlfcn.h>
#include <unistd.h>

namespace mivora {

namespace {

// The path of `name` in the directory of the object this code is linked into.
std::string beside_this_object(const char* name) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&beside_this_object), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1) + name;
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname, const char* carrier) {
    std::string carrier_path = carrier != nullptr ? beside_this_object(carrier) : std::string();
    const bool carried = !carrier_path.empty() && access(carrier_path.c_str(), F_OK) == 0;
    // Symbols looked up through the stand-in's handle are found in the
    // libraries it links.
    const char* target = carried ? carrier_path.c_str() : soname;
    handle_ = dlopen(target, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error_ = reason != nullptr ? reason : target;
    }
}

void* SharedLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return dlsym(handle_, name);
}

}  // namespace mivora
