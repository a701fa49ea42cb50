#pragma once

#include <cstddef>

#include "core/util/cancellation.hpp"

namespace mivora::cli {

// While a guard lives, Ctrl+C (SIGINT) cancels its flag instead of ending
// the process, so that a run can stop its network work, clean up and end
// with one line. A second Ctrl+C, once every guarded flag is cancelled, ends
// the process as SIGINT would have, for work that never looks at its flag.
// The previous disposition comes back when the last guard goes; when SIGINT
// was ignored (a job started with it ignored) it stays ignored.
//
// Guards on several threads at once each get their flag cancelled.
class InterruptGuard {
  public:
    explicit InterruptGuard(CancellationFlag& flag);
    ~InterruptGuard();

    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

  private:
    std::size_t slot_;
};

}  // namespace mivora::cli
