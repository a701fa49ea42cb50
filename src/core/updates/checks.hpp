#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/net/client_settings.hpp"
#include "core/updates/requests.hpp"
#include "core/updates/sources.hpp"
#include "core/updates/status.hpp"

namespace mivora::updates {

// Requests checked at the same time; the next batch starts when the slowest
// of the current one has ended.
inline constexpr std::size_t kCheckBatchSize = 4;

// The caller's share of a set of checks. The status table and the
// cancellation flag are shared with the background thread, which may outlive
// the handle; dropping the handle cancels the checks.
class UpdateCheckHandle {
  public:
    struct State;

    UpdateCheckHandle() = default;
    explicit UpdateCheckHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    UpdateCheckHandle(UpdateCheckHandle&& other) noexcept = default;
    UpdateCheckHandle& operator=(UpdateCheckHandle&& other) noexcept;
    UpdateCheckHandle(const UpdateCheckHandle&) = delete;
    UpdateCheckHandle& operator=(const UpdateCheckHandle&) = delete;
    ~UpdateCheckHandle();

    const std::shared_ptr<State>& state() const { return state_; }
    std::shared_ptr<State> release() { return std::move(state_); }

  private:
    std::shared_ptr<State> state_;
};

// Stores Checking for every key and the immediate results at once, then
// checks the other requests on a background thread, "mivora-update-check",
// in batches of kCheckBatchSize worker threads. Returns at once. The settings
// are copied; their cancellation flag is replaced by the handle's own, so a
// cancelled handle also ends its transfers early.
UpdateCheckHandle start_update_checks(std::vector<UpdateRequest> requests,
                                      const net::ClientSettings& settings,
                                      UpdateSources sources);

// Counts over the table, under its lock. A cancelled handle counts nothing.
UpdateSummary update_summary(const UpdateCheckHandle& handle);

// A copy of one key's status, or nothing when the key has none.
std::optional<UpdateStatus> update_status(const UpdateCheckHandle& handle, const UpdateKey& key);

// Stops the checks: no batch starts afterwards and no result is stored any
// more. Running workers finish on their own; the handle lets go of the table.
void cancel_update_checks(UpdateCheckHandle& handle);

}  // namespace mivora::updates
