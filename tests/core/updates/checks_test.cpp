/*
 * Exercises the background update checker through fake sources. start_update_checks stores
 * immediate results at once and hands repository and dependency requests to a thread, and callers
 * poll update_status and update_summary through the returned handle. A shared Probe records which
 * repository discoveries started and blocks each one until the test releases its namespace. That
 * lets tests freeze the worker mid-batch to observe batching, cancellation and handle teardown.
 * Ownership is checked through shared_ptr counts on the handle's state and the probe.
 */
#include "core/updates/checks.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/updates/texts.hpp"

namespace mivora::updates {
namespace {

using namespace std::chrono_literals;
using P = RepositoryProvider;

// Upper bound for every wait on the worker thread, so a hung check fails the test instead of
// blocking forever.
constexpr auto kPatience = 10s;

// What the fake sources saw and when they may answer. Each repository
// discovery waits until its location's namespace is released.
struct Probe {
    // Guards every field below; the fake sources on worker threads and the test thread both take
    // it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> started;
    std::set<std::string> released;
    bool release_all = false;
    // Cancellation pointers the repository source received in its client settings, in call order,
    // so a test can compare them with the handle's own flag.
    std::vector<const CancellationFlag*> flags;
    std::map<std::string, Result<std::vector<skill::Skill>>> answers;
    // Returned by every dependency discovery; defaults to a successful empty list.
    Result<std::vector<skill::Skill>> dependencies = std::vector<skill::Skill>{};
    int dependency_calls = 0;

    void release(const std::string& name) {
        std::lock_guard lock(mutex);
        released.insert(name);
        changed.notify_all();
    }
    void open() {
        std::lock_guard lock(mutex);
        release_all = true;
        changed.notify_all();
    }
    // Returns false after kPatience instead of hanging, so callers can ASSERT on it.
    bool wait_started(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, [&] { return started.size() >= count; });
    }
    // Returns a copy taken under the lock, since workers may still be appending.
    std::vector<std::string> started_now() {
        std::lock_guard lock(mutex);
        return started;
    }
};

UpdateSources fake_sources(const std::shared_ptr<Probe>& probe) {
    UpdateSources sources;
    sources.repository = [probe](const providers::RepositoryLocation& location,
                                 const net::ClientSettings& settings)
        -> Result<std::vector<skill::Skill>> {
        // The start is recorded and announced before blocking, so wait_started sees discoveries
        // that are themselves still waiting. The condition wait drops the mutex while blocked,
        // letting other workers start and the test release them.
        std::unique_lock lock(probe->mutex);
        probe->started.push_back(location.namespace_);
        probe->flags.push_back(settings.cancellation);
        probe->changed.notify_all();
        probe->changed.wait(lock, [&] {
            return probe->release_all || probe->released.contains(location.namespace_);
        });
        // The namespace "throws" raises only after release, so tests see how the checker reports a
        // source that throws.
        if (location.namespace_ == "throws") throw std::runtime_error("boom");
        auto answer = probe->answers.find(location.namespace_);
        // An unanswered namespace yields an empty list, which the checker reports as "repository
        // source not found".
        if (answer == probe->answers.end()) return std::vector<skill::Skill>{};
        return answer->second;
    };
    sources.dependencies = [probe](const std::string&, const net::ClientSettings&)
        -> Result<std::vector<skill::Skill>> {
        std::lock_guard lock(probe->mutex);
        // Counts calls so a test can confirm a single discovery for a directory request holding
        // several skills.
        ++probe->dependency_calls;
        return probe->dependencies;
    };
    return sources;
}

// Each owner gets its own URL and therefore its own namespace in the parsed location, which is how
// the Probe tells requests apart.
std::string url_of(const std::string& owner) { return "https://github.com/" + owner + "/s/tree/main/x"; }

skill::Skill repository_skill(const std::string& owner, std::optional<std::string> commit,
                              std::string name = "x") {
    skill::Skill skill;
    skill.name = std::move(name);
    skill.source = "repository";
    skill.repository_provider = P::GitHub;
    skill.repository_url = url_of(owner);
    skill.repository_commit_sha = std::move(commit);
    return skill;
}

// All keys share directory /d and differ only by name, so the owner or skill name alone identifies
// a request.
UpdateKey key_of(const std::string& name) { return {"/d", name}; }

// One repository request per owner, one installed skill each.
std::vector<UpdateRequest> repository_requests(const std::vector<std::string>& owners) {
    std::vector<UpdateRequest> requests;
    for (const std::string& owner : owners) {
        auto location = providers::parse_repository_location(url_of(owner), P::GitHub);
        // Every installed copy is at commit 1111111aaaa, so an answer at that commit reads as up
        // to date and one at any other commit as updatable.
        requests.emplace_back(RepositoryRequest{
            *location, {{key_of(owner), repository_skill(owner, "1111111aaaa")}}});
    }
    return requests;
}

// The status of a key, read through a second share of the handle's state so
// that a cancelled handle can still be looked into.
std::optional<UpdateStatus> peek(const std::shared_ptr<UpdateCheckHandle::State>& state,
                                 const UpdateKey& key) {
    // A temporary handle is wrapped around the shared state only so update_status can read it.
    UpdateCheckHandle observer(state);
    auto status = update_status(observer, key);
    (void)observer.release();
    return status;
}

bool wait_done(const UpdateCheckHandle& handle) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Polls every millisecond until every check is finished, giving up at kPatience.
    while (!update_summary(handle).done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The background thread holds the sources, and so the probe, until it ends.
bool wait_thread_end(std::weak_ptr<Probe> probe) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The caller must drop its own shared_ptr to the probe first, or the pointer cannot expire
    // before the deadline.
    while (!probe.expired()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(UpdateChecks, NothingToCheckStartsNoThread) {
    auto probe = std::make_shared<Probe>();
    UpdateCheckHandle handle = start_update_checks({}, {}, fake_sources(probe));
    probe.reset();
    // No thread holds the sources: the handle's state is the only owner.
    EXPECT_EQ(handle.state().use_count(), 1);
    // Across these tests the summary fields count finished checks, all checks, available updates
    // and failed checks, in that order. {0, 5, 0, 0} right after five repository checks start
    // shows the second field is the total.
    EXPECT_EQ(update_summary(handle), (UpdateSummary{0, 0, 0, 0}));
    EXPECT_TRUE(update_summary(handle).done());
}

TEST(UpdateChecks, ImmediateResultsAreStoredAtOnceAndTheLaterStoreWins) {
    auto probe = std::make_shared<Probe>();
    // Key a is stored twice, yet the total stays at two keys and a reads the later message, so
    // immediate results overwrite by key.
    std::vector<UpdateRequest> requests{ImmediateResult{key_of("a"), "first"},
                                        ImmediateResult{key_of("b"), "repository URL is missing"},
                                        ImmediateResult{key_of("a"), "second"}};
    UpdateCheckHandle handle = start_update_checks(std::move(requests), {}, fake_sources(probe));
    // With only immediate results no thread starts: the state has one owner and the probe records
    // no discovery.
    EXPECT_EQ(handle.state().use_count(), 1);
    EXPECT_EQ(update_summary(handle), (UpdateSummary{2, 2, 0, 2}));
    EXPECT_EQ(update_status(handle, key_of("a")), UpdateStatus(CheckFailed{"second"}));
    EXPECT_EQ(update_status(handle, key_of("c")), std::nullopt);
    EXPECT_TRUE(probe->started_now().empty());
}

TEST(UpdateChecks, TheFifthRequestWaitsForTheWholeFirstBatch) {
    auto probe = std::make_shared<Probe>();
    UpdateCheckHandle handle = start_update_checks(
        repository_requests({"r1", "r2", "r3", "r4", "r5"}), {}, fake_sources(probe));
    EXPECT_EQ(update_summary(handle), (UpdateSummary{0, 5, 0, 0}));
    // Only four discoveries start. The short sleep gives a fifth time to appear if one were
    // started.
    ASSERT_TRUE(probe->wait_started(4));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(probe->started_now().size(), 4u);

    // Three of four done: the batch still waits for its slowest request.
    for (auto name : {"r1", "r2", "r3"}) probe->release(name);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(probe->started_now().size(), 4u);
    // finished counts each completed check at once, even though its batch has not ended.
    EXPECT_EQ(update_summary(handle).finished, 3u);

    probe->release("r4");
    // Releasing the last request of the batch lets the next batch, holding only r5, start.
    ASSERT_TRUE(probe->wait_started(5));
    EXPECT_EQ(probe->started_now().back(), "r5");
    probe->release("r5");
    ASSERT_TRUE(wait_done(handle));
    // Every source found nothing: the skills are gone from their repositories.
    EXPECT_EQ(update_status(handle, key_of("r5")),
              UpdateStatus(CheckFailed{"repository source not found"}));
}

TEST(UpdateChecks, CancelledDuringABatchStoresNothingAndStartsNoFurtherBatch) {
    auto probe = std::make_shared<Probe>();
    UpdateCheckHandle handle = start_update_checks(
        repository_requests({"r1", "r2", "r3", "r4", "r5"}), {}, fake_sources(probe));
    ASSERT_TRUE(probe->wait_started(4));
    auto state = handle.state();
    probe->release("r1");
    // Waits until r1 holds a stored result other than Checking, so the cancel below comes after
    // one store while r2 to r4 are still blocked.
    while (!peek(state, key_of("r1")) ||
           std::holds_alternative<Checking>(*peek(state, key_of("r1")))) {
        std::this_thread::sleep_for(1ms);
    }

    // The workers' transfers see the handle's own flag go up.
    const CancellationFlag* flag = probe->flags.front();
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(flag->cancelled());
    // Cancelling raises the flag the transfers see, empties the handle and zeroes its summary. The
    // state lives on only through the test's copy and the thread's.
    cancel_update_checks(handle);
    EXPECT_TRUE(flag->cancelled());
    EXPECT_EQ(handle.state(), nullptr);
    EXPECT_EQ(update_summary(handle), (UpdateSummary{}));

    // Opening the probe lets r2 to r4 return. Their results must be discarded, and r5 must never
    // start.
    probe->open();
    // The test's share of the state is the last one once the thread has ended.
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (state.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(state.use_count(), 1);
    EXPECT_EQ(probe->started_now().size(), 4u);
    // r1's result, stored before the cancel, stays. The others remain Checking, so nothing
    // arriving after the cancel was stored.
    EXPECT_EQ(peek(state, key_of("r1")), UpdateStatus(CheckFailed{"repository source not found"}));
    for (auto name : {"r2", "r3", "r4", "r5"}) {
        EXPECT_EQ(peek(state, key_of(name)), UpdateStatus(Checking{})) << name;
    }
}

TEST(UpdateChecks, DroppingTheHandleLeavesTheThreadNothingToTouch) {
    auto probe = std::make_shared<Probe>();
    std::weak_ptr<Probe> watched = probe;
    {
        // Leaving this scope while both discoveries are still blocked must not wait for them, or
        // the test would hang before open is reached.
        UpdateCheckHandle handle =
            start_update_checks(repository_requests({"r1", "r2"}), {}, fake_sources(probe));
        ASSERT_TRUE(probe->wait_started(2));
    }
    // The caller is gone; the workers finish against the shared state alone.
    probe->open();
    probe.reset();
    // Expiry shows the thread ran to its end without the handle and released its sources.
    EXPECT_TRUE(wait_thread_end(watched));
}

TEST(UpdateChecks, RepositoryResultsAndSummary) {
    auto probe = std::make_shared<Probe>();
    // Opened at once, so every discovery answers as soon as it starts and batching plays no part.
    probe->open();
    auto newer = repository_skill("new", "2222222bbbb");
    probe->answers.emplace("new", std::vector<skill::Skill>{newer});
    probe->answers.emplace("same", std::vector<skill::Skill>{repository_skill("same", "1111111aaaa")});
    // Only the outer message of a failed result reaches the status; the inner detail is not shown.
    probe->answers.emplace("down", fail("GitHub request failed with status 500",
                                        Error("inner detail")));
    auto requests = repository_requests({"new", "same", "down", "throws"});
    requests.emplace_back(ImmediateResult{key_of("meta"), "repository update metadata is missing"});
    UpdateCheckHandle handle = start_update_checks(std::move(requests), {}, fake_sources(probe));
    ASSERT_TRUE(wait_done(handle));

    EXPECT_EQ(update_status(handle, key_of("new")), UpdateStatus(Updatable{newer}));
    EXPECT_EQ(update_status(handle, key_of("same")), UpdateStatus(UpToDate{}));
    EXPECT_EQ(update_status(handle, key_of("down")),
              UpdateStatus(CheckFailed{"GitHub request failed with status 500"}));
    EXPECT_EQ(update_status(handle, key_of("throws")),
              UpdateStatus(CheckFailed{"update check failed: boom"}));
    UpdateSummary summary = update_summary(handle);
    // Five checks: new is the one update; down, throws and meta are the three failures; same is up
    // to date.
    EXPECT_EQ(summary, (UpdateSummary{5, 5, 1, 3}));
    EXPECT_EQ(update_progress_text(summary, 0, std::nullopt),
              "Update check complete: 1 update available, 3 checks failed");
}

skill::Skill package_skill(std::string name, std::string package,
                           std::optional<std::string> version, std::string description = "") {
    skill::Skill skill;
    skill.name = std::move(name);
    skill.description = std::move(description);
    skill.source = "dependency";
    skill.package_name = std::move(package);
    skill.package_ecosystem = "python";
    skill.package_version = std::move(version);
    return skill;
}

TEST(UpdateChecks, DependencyResults) {
    auto probe = std::make_shared<Probe>();
    // Two candidates for "b": after sorting by name the first in scan order wins.
    probe->dependencies = std::vector<skill::Skill>{
        package_skill("c", "pc", std::nullopt), package_skill("b", "pb", "2.0", "first"),
        package_skill("a", "pa", "1.0"), package_skill("b", "pb", "3.0", "second")};
    DependencyRequest request{"/d", {}};
    // The installed copies are all at 1.0. Discovery finds a at 1.0, b at 2.0 and 3.0, c with no
    // version, and nothing for gone.
    request.skills.push_back({key_of("a"), package_skill("a", "pa", "1.0")});
    request.skills.push_back({key_of("b"), package_skill("b", "pb", "1.0")});
    request.skills.push_back({key_of("c"), package_skill("c", "pc", "1.0")});
    request.skills.push_back({key_of("gone"), package_skill("gone", "px", "1.0")});
    UpdateCheckHandle handle = start_update_checks({request}, {}, fake_sources(probe));
    ASSERT_TRUE(wait_done(handle));

    // Four skills in one directory request still trigger a single discovery.
    EXPECT_EQ(probe->dependency_calls, 1);
    EXPECT_EQ(update_status(handle, key_of("a")), UpdateStatus(UpToDate{}));
    auto b = update_status(handle, key_of("b"));
    ASSERT_TRUE(b && std::holds_alternative<Updatable>(*b));
    // The copy with description "first" wins for b, although "second" has the higher version 3.0.
    EXPECT_EQ(std::get<Updatable>(*b).available.description, "first");
    // c's discovered copy has no version, yet it still counts as updatable against the installed
    // 1.0.
    EXPECT_TRUE(std::holds_alternative<Updatable>(*update_status(handle, key_of("c"))));
    EXPECT_EQ(update_status(handle, key_of("gone")),
              UpdateStatus(CheckFailed{"dependency source not found"}));
}

TEST(UpdateChecks, DependencyDiscoveryFailureFailsEverySkillOfTheDirectory) {
    auto probe = std::make_shared<Probe>();
    // A failed discovery fails both skills of the directory, and their status carries only the
    // outer message.
    probe->dependencies = fail("invalid pyproject.toml", Error("line 3"));
    DependencyRequest request{"/d", {}};
    request.skills.push_back({key_of("a"), package_skill("a", "pa", "1.0")});
    request.skills.push_back({key_of("b"), package_skill("b", "pb", "1.0")});
    UpdateCheckHandle handle = start_update_checks({request}, {}, fake_sources(probe));
    ASSERT_TRUE(wait_done(handle));
    EXPECT_EQ(update_summary(handle), (UpdateSummary{2, 2, 0, 2}));
    EXPECT_EQ(update_status(handle, key_of("b")), UpdateStatus(CheckFailed{"invalid pyproject.toml"}));
}

}  // namespace
}  // namespace mivora::updates
