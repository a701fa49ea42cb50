/*
 * Builds the text users see for update checks: one-line descriptions of available and applied
 * updates, the spinner or summary line for progress, and the detail lines for a skill's status. A
 * missing version or commit prints as "unknown", and commits are cut to seven characters. Failure
 * messages go through without_controls before they are shown.
 */
#include "core/updates/texts.hpp"

#include <array>

#include <fmt/format.h>

namespace mivora::updates {
namespace {

constexpr std::string_view kUnknown = "unknown";
constexpr std::size_t kShortCommitLength = 7;
// update_progress_text picks a frame by the frame index modulo the frame count, so any counter
// value is a valid index.
constexpr std::array<std::string_view, 8> kSpinnerFrames = {"⠋", "⠙", "⠹", "⠸",
                                                            "⠼", "⠴", "⠦", "⠧"};

std::string_view or_unknown(const std::optional<std::string>& value) {
    return value ? std::string_view(*value) : kUnknown;
}

std::string_view short_commit(const std::optional<std::string>& commit) {
    if (!commit) return kUnknown;
    // substr stops at the end of the string, so a commit shorter than seven characters is shown
    // whole.
    return std::string_view(*commit).substr(0, kShortCommitLength);
}

}  // namespace

std::string without_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        // C0 controls (below 0x20) and DEL are each replaced by one blank, so the byte count stays
        // the same.
        if (byte < 0x20 || byte == 0x7f) {
            out += ' ';
        } else if (byte == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // In UTF-8 the C1 controls are the two bytes 0xC2 followed by 0x80 to 0x9F; both bytes
            // together become one blank, so "a\xC2\x85b" becomes "a b". A lone 0xC2 at the end is
            // kept as it is.
            out += ' ';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string describe_available_update(const skill::Skill& installed,
                                      const skill::Skill& available) {
    // A dependency skill is described by package versions, with the name taken from the available
    // record; any other skill is described by its repository commits.
    if (skill::is_dependency(installed)) {
        return fmt::format("{} {} -> {}", or_unknown(available.package_name),
                           or_unknown(installed.package_version),
                           or_unknown(available.package_version));
    }
    return fmt::format("{} -> {}", short_commit(installed.repository_commit_sha),
                       short_commit(available.repository_commit_sha));
}

std::string describe_applied_update(std::string_view installed_source,
                                    const skill::Skill& updated) {
    // The wording is chosen from the source string passed in, which is the source before the
    // update, not from the updated record.
    if (installed_source == skill::kSourceDependency) {
        return fmt::format("Updated {} to {}", skill::directory_name(updated),
                           or_unknown(updated.package_version));
    }
    return fmt::format("Updated {} to commit {}", skill::directory_name(updated),
                       short_commit(updated.repository_commit_sha));
}

std::optional<std::string> update_progress_text(const UpdateSummary& summary,
                                                std::size_t spinner_frame,
                                                const std::optional<std::string>& message) {
    // While checks are still running: finished 3 of 5 at frame 9 shows frame 9 % 8 = 1 and "3/5".
    if (summary.total > 0 && summary.finished < summary.total) {
        return fmt::format("{} Checking for updates... {}/{}",
                           kSpinnerFrames[spinner_frame % kSpinnerFrames.size()], summary.finished,
                           summary.total);
    }
    // All checks are done and there is no message: words are singular or plural by count, so 1
    // updatable and 0 failed gives "1 update available, 0 checks failed".
    if (summary.total > 0 && !message) {
        return fmt::format("Update check complete: {} {} available, {} {} failed",
                           summary.updatable, summary.updatable == 1 ? "update" : "updates",
                           summary.failed, summary.failed == 1 ? "check" : "checks");
    }
    // An empty table, or a finished one with a message, shows the given message; with no message
    // the result is std::nullopt.
    return message;
}

std::vector<std::string> update_status_lines(const skill::Skill& installed,
                                             const std::optional<UpdateStatus>& status) {
    if (!status) return {};
    // The visitor holds a reference to installed, which is valid only for the single std::visit
    // call below.
    struct Lines {
        const skill::Skill& installed;
        std::vector<std::string> operator()(const Checking&) const {
            return {"Update Status: checking"};
        }
        std::vector<std::string> operator()(const UpToDate&) const {
            return {"Update Status: latest"};
        }
        std::vector<std::string> operator()(const Updatable& update) const {
            return {"Update Status: updatable",
                    "Available Update: " + describe_available_update(installed, update.available)};
        }
        std::vector<std::string> operator()(const CheckFailed& failure) const {
            return {"Update Status: check failed",
                    "Update Check Error: " + without_controls(failure.message)};
        }
    };
    return std::visit(Lines{installed}, *status);
}

}  // namespace mivora::updates
