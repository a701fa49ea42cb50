#include "cli/interrupt.hpp"

#include <signal.h>

#include <array>
#include <atomic>
#include <mutex>

namespace mivora::cli {
namespace {

// The flags of the live guards. The handler only reads these slots and sets
// flags, both lock-free atomics, so it is safe at any moment.
constexpr std::size_t kSlots = 16;
constexpr std::size_t kNoSlot = kSlots;
std::array<std::atomic<CancellationFlag*>, kSlots> g_flags{};
static_assert(std::atomic<CancellationFlag*>::is_always_lock_free, "read from a signal handler");

// Guards come and go under this lock; the first saves the previous
// disposition and the last puts it back.
std::mutex g_mutex;
std::size_t g_guards = 0;
struct sigaction g_previous {};

extern "C" void on_interrupt(int) {
    bool guarded = false;
    bool fresh = false;
    for (auto& slot : g_flags) {
        CancellationFlag* flag = slot.load();
        if (flag == nullptr) continue;
        guarded = true;
        if (!flag->cancelled()) fresh = true;
        flag->cancel();
    }
    if (guarded && !fresh) {
        ::signal(SIGINT, SIG_DFL);
        ::raise(SIGINT);
    }
}

bool was_ignored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

InterruptGuard::InterruptGuard(CancellationFlag& flag) : slot_(kNoSlot) {
    std::lock_guard lock(g_mutex);
    if (g_guards++ == 0) {
        ::sigaction(SIGINT, nullptr, &g_previous);
        if (!was_ignored(g_previous)) {
            struct sigaction action {};
            action.sa_handler = on_interrupt;
            sigemptyset(&action.sa_mask);
            // Interrupted system calls resume: the run notices the flag at
            // its own pace instead of failing wherever a call was cut short.
            action.sa_flags = SA_RESTART;
            ::sigaction(SIGINT, &action, nullptr);
        }
    }
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (g_flags[i].load() == nullptr) {
            g_flags[i].store(&flag);
            slot_ = i;
            break;
        }
    }
}

InterruptGuard::~InterruptGuard() {
    std::lock_guard lock(g_mutex);
    if (slot_ != kNoSlot) g_flags[slot_].store(nullptr);
    if (--g_guards == 0 && !was_ignored(g_previous)) ::sigaction(SIGINT, &g_previous, nullptr);
}

}  // namespace mivora::cli
