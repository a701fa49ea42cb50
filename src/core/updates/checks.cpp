/*
 * Runs update checks for installed skills on a detached background thread and publishes each key's
 * status into a table that callers poll. start_update_checks fills the table with Checking and the
 * immediate results, then hands the remaining requests to run_batches. run_batches starts up to
 * kCheckBatchSize worker threads per batch and joins them before starting the next. Workers query
 * UpdateSources and write through store, which, like every other table access after startup, takes
 * State's mutex. Cancelling sets the flag under that mutex and drops the handle's share, while the
 * detached thread keeps its own share alive until it ends.
 */
#include "core/updates/checks.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/providers/update_detection.hpp"
#include "core/util/cancellation.hpp"

namespace mivora::updates {

struct UpdateCheckHandle::State {
    std::mutex mutex;
    std::map<UpdateKey, UpdateStatus, UpdateKeyLess> table;
    // Set under the mutex, so that once cancel returns no store can follow.
    CancellationFlag cancelled;
    net::ClientSettings settings;
    UpdateSources sources;
};

namespace {

using State = UpdateCheckHandle::State;

constexpr char kThreadName[] = "mivora-update-check";

void store(State& state, const UpdateKey& key, UpdateStatus status) {
    // The first test avoids the lock once cancelled. The second, made under the lock, is what
    // guarantees that no store happens after cancel has returned.
    if (state.cancelled.cancelled()) return;
    std::lock_guard lock(state.mutex);
    if (state.cancelled.cancelled()) return;
    state.table.insert_or_assign(key, std::move(status));
}

// For workers that end without a result: every key of the request that is
// still Checking fails, so that nobody waits for it for ever.
void fail_unfinished(State& state, const UpdateRequest& request, const std::string& message) {
    // The lock is taken per key rather than once, so readers are held off only one key at a time.
    for (const UpdateKey& key : request_keys(request)) {
        std::lock_guard lock(state.mutex);
        if (state.cancelled.cancelled()) return;
        auto found = state.table.find(key);
        // Keys that already have a result keep it; only those still Checking become failures.
        if (found != state.table.end() && std::holds_alternative<Checking>(found->second)) {
            found->second = CheckFailed{message};
        }
    }
}

void fail_all(State& state, const std::vector<KeyedSkill>& skills, const std::string& message) {
    for (const KeyedSkill& skill : skills) store(state, skill.key, CheckFailed{message});
}

void check_repository(State& state, const RepositoryRequest& request) {
    auto discovered = state.sources.repository(request.location, state.settings);
    if (!discovered) return fail_all(state, request.skills, discovered.error().message());
    for (const KeyedSkill& skill : request.skills) {
        auto update = providers::available_repository_update(skill.installed, *discovered);
        if (!update) {
            store(state, skill.key, CheckFailed{update.error().message()});
        } else if (!*update) {
            store(state, skill.key, UpToDate{});
        } else {
            store(state, skill.key, Updatable{std::move(**update)});
        }
    }
}

void check_dependencies(State& state, const DependencyRequest& request) {
    auto available = state.sources.dependencies(request.directory, state.settings);
    if (!available) return fail_all(state, request.skills, available.error().message());
    // After a stable sort by name, find_if returns the lowest-named matching candidate, with equal
    // names kept in source order. For example, matches named "b", "a" (first) and "a" (second)
    // give the first "a".
    std::stable_sort(available->begin(), available->end(),
                     [](const skill::Skill& a, const skill::Skill& b) { return a.name < b.name; });
    for (const KeyedSkill& skill : request.skills) {
        auto match = std::find_if(available->begin(), available->end(),
                                  [&](const skill::Skill& candidate) {
                                      return skill::matches(skill.installed, candidate);
                                  });
        if (match == available->end()) {
            store(state, skill.key, CheckFailed{"dependency source not found"});
        } else if (match->package_version == skill.installed.package_version) {
            store(state, skill.key, UpToDate{});
        } else {
            store(state, skill.key, Updatable{*match});
        }
    }
}

// Being noexcept and catching everything keeps an exception from leaving the thread, which would
// end the program through std::terminate.
void run_request(State& state, const UpdateRequest& request) noexcept {
    try {
        if (const auto* repository = std::get_if<RepositoryRequest>(&request)) {
            check_repository(state, *repository);
        } else if (const auto* dependencies = std::get_if<DependencyRequest>(&request)) {
            check_dependencies(state, *dependencies);
        }
    } catch (const std::exception& error) {
        fail_unfinished(state, request, fmt::format("update check failed: {}", error.what()));
    } catch (...) {
        fail_unfinished(state, request, "update check failed");
    }
}

// Linux keeps 15 bytes of a thread name and refuses longer ones.
void name_this_thread(const char* name) {
#if defined(__APPLE__)
    pthread_setname_np(name);
#else
    // On failure, the name is cut to 15 bytes plus the terminator and tried once more; a second
    // failure is ignored.
    if (pthread_setname_np(pthread_self(), name) == 0) return;
    char shorter[16] = {};
    std::strncpy(shorter, name, sizeof shorter - 1);
    pthread_setname_np(pthread_self(), shorter);
#endif
}

// Joins every worker when the batch ends, also when starting one failed.
struct Workers {
    std::vector<std::thread> threads;
    // Joining here means a batch ends only when all of its workers have ended, so the request
    // references they hold stay valid.
    ~Workers() {
        for (std::thread& thread : threads) {
            if (thread.joinable()) thread.join();
        }
    }
};

void run_batch(State& state, std::span<const UpdateRequest> batch) {
    Workers workers;
    workers.threads.reserve(batch.size());
    for (const UpdateRequest& request : batch) {
        try {
            // A worker that cannot start fails only its own request's keys; the workers already
            // started keep running.
            workers.threads.emplace_back(run_request, std::ref(state), std::cref(request));
        } catch (const std::exception& error) {
            fail_unfinished(state, request,
                            fmt::format("could not start update check: {}", error.what()));
        }
    }
}

void run_batches(const std::shared_ptr<State>& state,
                 const std::vector<UpdateRequest>& pending) noexcept {
    name_this_thread(kThreadName);
    try {
        for (std::size_t first = 0; first < pending.size(); first += kCheckBatchSize) {
            // The flag is checked only between batches, so a running batch is not stopped; only
            // its stores are dropped.
            if (state->cancelled.cancelled()) return;
            std::size_t count = std::min(kCheckBatchSize, pending.size() - first);
            run_batch(*state, std::span(pending).subspan(first, count));
        }
    } catch (...) {
        // After an abnormal end, every request is failed, but fail_unfinished leaves keys that
        // already have results untouched.
        for (const UpdateRequest& request : pending) {
            fail_unfinished(*state, request, "update checks ended abnormally");
        }
    }
}

}  // namespace

UpdateCheckHandle& UpdateCheckHandle::operator=(UpdateCheckHandle&& other) noexcept {
    if (this != &other) {
        cancel_update_checks(*this);
        // The current checks are cancelled before this takes over the other handle's state, which
        // leaves the other handle empty.
        state_ = std::move(other.state_);
    }
    return *this;
}

UpdateCheckHandle::~UpdateCheckHandle() { cancel_update_checks(*this); }

UpdateCheckHandle start_update_checks(std::vector<UpdateRequest> requests,
                                      const net::ClientSettings& settings,
                                      UpdateSources sources) {
    auto state = std::make_shared<State>();
    state->settings = settings;
    // The copied settings point at the state's own flag, which lives as long as the shared state,
    // even after the handle is gone.
    state->settings.cancellation = &state->cancelled;
    state->sources = std::move(sources);

    std::vector<UpdateRequest> pending;
    for (UpdateRequest& request : requests) {
        for (const UpdateKey& key : request_keys(request)) {
            // Every key starts as Checking, including an immediate one, which is overwritten just
            // below.
            state->table.insert_or_assign(key, Checking{});
        }
        if (auto* immediate = std::get_if<ImmediateResult>(&request)) {
            state->table.insert_or_assign(immediate->key, CheckFailed{immediate->message});
        } else {
            pending.push_back(std::move(request));
        }
    }
    // With nothing to check, no thread is started and the table is already final.
    if (pending.empty()) return UpdateCheckHandle(std::move(state));

    // The thread owns its share of the state and the requests; it is never
    // joined, so a caller that goes away leaves it nothing of its own to touch.
    auto shared_pending = std::make_shared<std::vector<UpdateRequest>>(std::move(pending));
    try {
        std::thread thread([state, shared_pending] { run_batches(state, *shared_pending); });
        thread.detach();
    } catch (const std::exception& error) {
        std::string message = fmt::format("could not start update checks: {}", error.what());
        // These writes take no lock because the handle has not been returned yet and no thread was
        // started.
        for (const UpdateRequest& request : *shared_pending) {
            for (const UpdateKey& key : request_keys(request)) {
                state->table.insert_or_assign(key, CheckFailed{message});
            }
        }
    }
    return UpdateCheckHandle(std::move(state));
}

UpdateSummary update_summary(const UpdateCheckHandle& handle) {
    UpdateSummary summary;
    if (!handle.state()) return summary;
    std::lock_guard lock(handle.state()->mutex);
    for (const auto& [key, status] : handle.state()->table) {
        ++summary.total;
        // UpToDate counts as finished but as neither updatable nor failed, so finished minus
        // updatable and failed gives the up-to-date keys.
        if (std::holds_alternative<Checking>(status)) continue;
        ++summary.finished;
        if (std::holds_alternative<Updatable>(status)) ++summary.updatable;
        if (std::holds_alternative<CheckFailed>(status)) ++summary.failed;
    }
    return summary;
}

std::optional<UpdateStatus> update_status(const UpdateCheckHandle& handle, const UpdateKey& key) {
    if (!handle.state()) return std::nullopt;
    std::lock_guard lock(handle.state()->mutex);
    auto found = handle.state()->table.find(key);
    if (found == handle.state()->table.end()) return std::nullopt;
    return found->second;
}

void cancel_update_checks(UpdateCheckHandle& handle) {
    // release empties the handle first, so a second cancel, or the destructor after this, does
    // nothing.
    std::shared_ptr<State> state = handle.release();
    if (!state) return;
    std::lock_guard lock(state->mutex);
    state->cancelled.cancel();
}

}  // namespace mivora::updates
