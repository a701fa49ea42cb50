#pragma once

#include <functional>
#include <string>

namespace mivora::deps {

// Where a discovery reports problems that do not stop it, the moment they are
// met; the command line and the module both write them to standard error.
using WarningSink = std::function<void(const std::string& message)>;

}  // namespace mivora::deps
