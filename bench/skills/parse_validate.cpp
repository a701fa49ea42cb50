// Parses and validates many SKILL.md documents in one process and prints the
// rate. Usage: parse_validate [count]
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/skill/document.hpp"
#include "core/skill/skill.hpp"

namespace {

// A spread of realistic documents: plain, with provenance metadata, with a
// line that needs the lenient second reading, and with CRLF line ends.
std::string make_document(int i) {
    std::string name = fmt::format("skill-{}", i);
    std::string text = fmt::format(
        "---\nname: {}\ndescription: Helps with task number {} across several projects\n"
        "license: Apache-2.0\nallowed-tools: Read Grep Bash\n",
        name, i);
    // i % 4 picks the variant. 1 adds a provenance metadata block, and 2 adds a compatibility
    // value containing a second colon. 0 and 3 add nothing here; 3 is turned into CRLF below.
    switch (i % 4) {
        case 1:
            text += fmt::format(
                "metadata:\n  author: someone\n  mivora-source: repository\n"
                "  mivora-repository-provider: github\n"
                "  mivora-repository-url: https://example.test/org/repo-{}\n"
                "  mivora-repository-commit-sha: 0123456789abcdef0123456789abcdef01234567\n",
                i);
            break;
        case 2:
            text += "compatibility: Use when: the project has a Makefile\n";
            break;
        default:
            break;
    }
    text += "---\n# Title\n\n";
    // Every body has 40 step lines, so documents differ mainly in their frontmatter.
    for (int line = 0; line < 40; ++line)
        text += fmt::format("Step {}: do the {}th thing carefully and check the result.\n", line, i);
    if (i % 4 == 3) {
        std::string crlf;
        // Puts a carriage return before each line feed, so "a\nb\n" becomes "a\r\nb\r\n".
        for (char c : text) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        return crlf;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults to 10000. All documents are built before the clock starts, so only parsing and
    // validation are timed.
    int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    std::vector<std::string> documents;
    documents.reserve(count);
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        documents.push_back(make_document(i));
        bytes += documents.back().size();
    }

    auto started = std::chrono::steady_clock::now();
    int valid = 0;
    for (const auto& text : documents) {
        auto skill = mivora::skill::skill_from_text(text, "/skills/x");
        // A parse failure ends the run with status 1, while a validation failure only lowers the
        // valid count.
        if (!skill) {
            fmt::print(stderr, "parse failed: {}\n", skill.error().message());
            return 1;
        }
        if (mivora::skill::validate_skill(*skill)) ++valid;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    fmt::print("{} documents ({:.1f} MiB), {} valid, {:.3f} s, {:.0f} documents/s\n", count,
               bytes / 1048576.0, valid, seconds, count / seconds);
    // Exits 0 only when every document validated, so the run also checks that all four variants
    // are accepted.
    return valid == count ? 0 : 1;
}
