#pragma once

#include <atomic>

namespace mivora {

// Set once, from any thread or from a signal handler, and read by long work
// (transfers, update workers, the loading indicator) at its own pace. Never
// cleared: a cancelled run stays cancelled.
class CancellationFlag {
  public:
    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

  private:
    std::atomic<bool> cancelled_{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
};

}  // namespace mivora
