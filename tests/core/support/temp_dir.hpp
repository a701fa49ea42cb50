/*
 * Filesystem helpers for tests. TempDir makes a unique directory with mkdtemp and removes its
 * whole tree when it is destroyed, and operator/ builds paths inside it. put_file and file_content
 * write and read raw bytes. running_as_root reports whether the effective user id is 0.
 */
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace mivora::testing {

// A fresh directory under the system's temporary directory, removed with
// everything below it when the test ends.
class TempDir {
public:
    // mkdtemp replaces the trailing X characters in place, hence the mutable buffer from
    // pattern.data(). If it fails, path_ is left empty and the destructor removes nothing.
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mivora-test-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        path_ = made != nullptr ? made : "";
    }
    // Copies are deleted so only one object owns, and later removes, the directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }

    const std::string& path() const { return path_; }
    // Plain text joining with "/", so dir / "a/b" gives path_ + "/a/b" with no normalisation.
    std::string operator/(std::string_view relative) const {
        return path_ + "/" + std::string(relative);
    }

private:
    std::string path_;
};

// Writes a file, creating its parent directories.
inline void put_file(const std::string& path, std::string_view content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // trunc replaces any earlier content, and binary writes the bytes exactly as given.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string file_content(const std::string& path) {
    // A file that cannot be opened leaves the stream failed, so the iterator range is empty and
    // the result is "".
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool running_as_root() { return ::geteuid() == 0; }

}  // namespace mivora::testing
