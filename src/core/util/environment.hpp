#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mivora {

// The process environment, read once by whoever starts an operation (the
// command-line driver, or a module function while it holds the interpreter
// lock) and passed down by value. The core never calls getenv itself, so it
// never races with a host thread that changes the environment.
class Environment {
  public:
    Environment() = default;

    // Every variable of the running process.
    static Environment capture();

    // Set or replace one variable (tests and host overrides).
    void set(std::string name, std::string value);
    void unset(std::string_view name);

    // The value when the variable is set, also when it is empty.
    std::optional<std::string> get(std::string_view name) const;

  private:
    std::map<std::string, std::string, std::less<>> variables_;
};

}  // namespace mivora
