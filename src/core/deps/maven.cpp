/*
 * Reads a pom.xml with expat in a single streaming pass and looks up skills for its dependencies
 * in a local Maven repository. PomReader tracks element depth to find project-level properties and
 * dependencies, skipping build, plugin, profile and dependencyManagement sections. Each dependency
 * is checked when its element closes: its version is resolved from the properties seen so far and
 * its coordinates are validated. discover_maven_skills then filters by scope, maps each dependency
 * to its jar path and hands the jar to jar_skills. It merges the warnings and drops skills it has
 * already found for the same package.
 */
#include "core/deps/maven.hpp"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "core/deps/jar.hpp"
#include "core/util/utf8.hpp"

namespace mivora::deps {
namespace {

// Far beyond any real pom.xml.
constexpr std::uint64_t kMaxPomBytes = 16 * 1024 * 1024;

// Elements whose whole subtree is ignored, so dependencies inside plugins, profiles or
// dependencyManagement are not collected.
constexpr std::string_view kPassedOver[] = {"build", "plugins", "plugin", "profiles",
                                            "dependencyManagement"};

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// Where the parser stands, in bytes from the start of the text.
std::int64_t byte_index(XML_Parser parser) {
#ifdef MIVORA_EXPAT_HAS_INDEX64
    return XML_GetCurrentByteIndex64(parser);
#else
    return XML_GetCurrentByteIndex(parser);
#endif
}

// Rejects values that would alter the repository path built from them: empty values, "..", path
// separators, a leading dot and ":". They are checked in that order, so the first matching problem
// is the one reported.
std::optional<std::string> coordinate_problem(std::string_view value, std::string_view name) {
    if (value.empty()) return fmt::format("{} must not be empty", name);
    if (value.find("..") != std::string_view::npos) {
        return fmt::format("{} must not contain \"..\"", name);
    }
    if (value.find_first_of("/\\") != std::string_view::npos) {
        return fmt::format("{} must not contain path separators", name);
    }
    if (value.starts_with('.')) return fmt::format("{} must not start with \".\"", name);
    if (value.find(':') != std::string_view::npos) {
        return fmt::format("{} must not contain \":\"", name);
    }
    return std::nullopt;
}

// Flags an empty dot-separated segment, as in ".a", "a." or "a..b". Since coordinate_problem
// already catches the first and last of these, only the trailing dot adds anything after it.
bool has_empty_segment(std::string_view value) {
    return value.starts_with('.') || value.ends_with('.') ||
           value.find("..") != std::string_view::npos;
}

// Only groupId and version get the empty-segment check, not artifactId. The version must be
// present, which finish_dependency ensures before calling.
std::optional<std::string> unsafe_reason(const MavenDependency& dependency) {
    if (auto problem = coordinate_problem(dependency.group_id, "groupId")) return problem;
    if (has_empty_segment(dependency.group_id)) return "groupId must not contain empty segments";
    if (auto problem = coordinate_problem(dependency.artifact_id, "artifactId")) return problem;
    if (auto problem = coordinate_problem(*dependency.version, "version")) return problem;
    if (has_empty_segment(*dependency.version)) return "version must not contain empty segments";
    return std::nullopt;
}

// The element context of one pass over a pom.xml.
class PomReader {
public:
    // Parser state is never reset, so each PomReader serves a single read call.
    Result<PomDependencies> read(std::string_view text) {
        std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
        if (!parser) return fail("out of memory");
        // No DTD, internal subset aside, is ever read: external entities stay unresolved.
        XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
        // The static handlers reach this reader through the user-data pointer.
        XML_SetUserData(parser.get(), this);
        XML_SetElementHandler(parser.get(), &PomReader::on_start, &PomReader::on_end);
        XML_SetCharacterDataHandler(parser.get(), &PomReader::on_text);
        auto malformed = [&] {
            return fail(fmt::format("malformed pom.xml at position {}: {}",
                                    byte_index(parser.get()),
                                    XML_ErrorString(XML_GetErrorCode(parser.get()))));
        };
        // The text goes in as one piece that is not yet final, so that open
        // elements can be told apart from the reader's own end-of-text error.
        if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_FALSE) ==
            XML_STATUS_ERROR) {
            return malformed();
        }
        // A non-zero depth after the non-final chunk means elements were still open. It is
        // reported with that depth instead of expat's own end-of-text error.
        if (depth_ != 0) {
            return fail(
                fmt::format("malformed pom.xml: unclosed elements detected (depth {})", depth_));
        }
        // The final empty call lets expat report anything that only shows at the end of the text.
        if (XML_Parse(parser.get(), nullptr, 0, XML_TRUE) == XML_STATUS_ERROR) return malformed();
        return std::move(out_);
    }

private:
    // Attributes are ignored; coordinates are read from element text only.
    static void XMLCALL on_start(void* self, const XML_Char* name, const XML_Char**) {
        static_cast<PomReader*>(self)->start(name);
    }
    static void XMLCALL on_end(void* self, const XML_Char* name) {
        static_cast<PomReader*>(self)->end(name);
    }
    static void XMLCALL on_text(void* self, const XML_Char* text, int length) {
        auto* reader = static_cast<PomReader*>(self);
        // Text can arrive split across calls, so it is appended until the element ends.
        if (reader->collecting_) reader->text_.append(text, static_cast<std::size_t>(length));
    }

    void start(std::string_view name) {
        ++depth_;
        // Any child element stops collection, so only the text before a field's first child is
        // kept.
        collecting_ = false;
        // If the root element is not project, in_project_ stays false and nothing below it is
        // read.
        if (depth_ == 1) {
            in_project_ = name == "project";
            return;
        }
        // Inside a skipped subtree every start is ignored; end() clears passed_over_at_ when that
        // subtree closes.
        if (!in_project_ || passed_over_at_ != 0) return;
        if (std::find(std::begin(kPassedOver), std::end(kPassedOver), name) !=
            std::end(kPassedOver)) {
            passed_over_at_ = depth_;
            return;
        }
        // Each *_at_ field holds the depth of an open section, or 0. A child one level deeper is a
        // field whose text is collected: with properties at depth 2, <junit.version> at depth 3 is
        // read as a property.
        if (properties_at_ != 0 && depth_ == properties_at_ + 1) {
            begin_text();
        } else if (dependency_at_ != 0 && depth_ == dependency_at_ + 1) {
            begin_text();
        } else if (name == "properties" && properties_at_ == 0) {
            properties_at_ = depth_;
        } else if (name == "dependencies" && dependencies_at_ == 0) {
            dependencies_at_ = depth_;
        } else if (name == "dependency" && dependencies_at_ != 0 && dependency_at_ == 0) {
            dependency_at_ = depth_;
            current_ = {};
        }
    }

    void end(std::string_view name) {
        // depth keeps the closing element's level while depth_ drops to its parent's.
        const int depth = depth_--;
        collecting_ = false;
        if (passed_over_at_ != 0) {
            if (depth == passed_over_at_) passed_over_at_ = 0;
            return;
        }
        if (depth == 1) {
            in_project_ = false;
        } else if (properties_at_ != 0 && depth == properties_at_ + 1) {
            std::string value(utf8::trim(text_));
            // The property is named after its element, and a blank value leaves any earlier value
            // in place.
            if (!value.empty()) properties_[std::string(name)] = std::move(value);
        } else if (dependency_at_ != 0 && depth == dependency_at_ + 1) {
            std::string value(utf8::trim(text_));
            // Other fields, such as type or classifier, are read and then dropped.
            if (name == "groupId") current_.group_id = std::move(value);
            else if (name == "artifactId") current_.artifact_id = std::move(value);
            else if (name == "version") current_.version = std::move(value);
            else if (name == "scope") current_.scope = std::move(value);
        } else if (depth == properties_at_) {
            properties_at_ = 0;
        } else if (depth == dependency_at_) {
            dependency_at_ = 0;
            // A dependency is judged only when its element closes, after all its fields are in.
            finish_dependency();
        } else if (depth == dependencies_at_) {
            dependencies_at_ = 0;
        }
    }

    void begin_text() {
        collecting_ = true;
        text_.clear();
    }

    void finish_dependency() {
        MavenDependency dependency = std::move(current_);
        if (dependency.group_id.empty() || dependency.artifact_id.empty()) {
            out_.warnings.emplace_back("skipping malformed Maven dependency entry");
            return;
        }
        if (!dependency.version) {
            out_.warnings.push_back(fmt::format("skipping Maven dependency {}:{}: missing version",
                                                dependency.group_id, dependency.artifact_id));
            return;
        }
        // An empty scope counts as absent, which scope_enabled treats as compile.
        if (dependency.scope && dependency.scope->empty()) dependency.scope.reset();
        const std::string& version = *dependency.version;
        // Only a version that is exactly one reference is resolved: "${junit.version}" looks up
        // "junit.version". A version like "${a}${b}" or "1.${x}" goes on to validation unchanged.
        // Only properties closed before this dependency are known.
        if (version.starts_with("${") && version.ends_with('}') &&
            version.find('}') == version.size() - 1) {
            auto property = properties_.find(version.substr(2, version.size() - 3));
            if (property == properties_.end()) {
                out_.warnings.push_back(fmt::format(
                    "skipping Maven dependency {}:{}: could not resolve version {}",
                    dependency.group_id, dependency.artifact_id, version));
                return;
            }
            dependency.version = property->second;
        }
        if (auto reason = unsafe_reason(dependency)) {
            out_.warnings.push_back(fmt::format("rejecting unsafe Maven dependency {}:{}:{}: {}",
                                                dependency.group_id, dependency.artifact_id,
                                                *dependency.version, *reason));
            return;
        }
        out_.dependencies.push_back(std::move(dependency));
    }

    // The depth of the element currently open, or 0 outside the root.
    int depth_ = 0;
    bool in_project_ = false;
    // The depth of the skipped element whose subtree is being ignored, or 0.
    int passed_over_at_ = 0;
    int properties_at_ = 0;
    int dependencies_at_ = 0;
    int dependency_at_ = 0;
    bool collecting_ = false;
    // The text of the field being read, cleared when each field starts.
    std::string text_;
    MavenDependency current_;
    std::map<std::string, std::string> properties_;
    PomDependencies out_;
};

// A missing scope counts as compile, and any scope not listed here is never selected.
bool scope_enabled(const MavenSource& source, const std::optional<std::string>& scope) {
    const std::string_view name = scope ? std::string_view(*scope) : "compile";
    if (name == "compile") return source.include_compile_scope;
    if (name == "runtime") return source.include_runtime_scope;
    if (name == "provided") return source.include_provided_scope;
    if (name == "test") return source.include_test_scope;
    if (name == "system") return source.include_system_scope;
    return false;
}

}  // namespace

Result<PomDependencies> read_pom_dependencies(std::string_view text) {
    // A leading UTF-8 byte order mark is dropped before expat sees the text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // XML_Parse takes an int length, so longer text is refused before the cast in read.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return fail("malformed pom.xml at position 0: document too large");
    }
    return PomReader().read(text);
}

std::string maven_jar_path(const std::string& repository, const MavenDependency& dependency) {
    std::string group = dependency.group_id;
    // Group dots become directories: repository "/r", group "org.example", artifact "lib" and
    // version "1.2" give "/r/org/example/lib/1.2/lib-1.2.jar".
    std::replace(group.begin(), group.end(), '.', '/');
    const std::string& version = *dependency.version;
    return fs::join_path(repository,
                         fmt::format("{}/{}/{}/{}-{}.jar", group, dependency.artifact_id, version,
                                     dependency.artifact_id, version));
}

Result<MavenSkills> discover_maven_skills(fs::FileSystem& fs, const MavenSource& source) {
    MavenSkills out;
    auto exists = fs.exists(source.pom_xml_path);
    // A missing pom.xml, or one whose existence cannot be checked, yields no skills and no
    // warnings.
    if (!exists || !*exists) return out;
    auto bytes = fs.read_bytes(source.pom_xml_path, kMaxPomBytes);
    if (!bytes) return std::unexpected(bytes.error());
    auto pom = read_pom_dependencies(*bytes);
    if (!pom) return std::unexpected(pom.error());
    out.warnings = std::move(pom->warnings);

    for (const MavenDependency& dependency : pom->dependencies) {
        if (!scope_enabled(source, dependency.scope)) continue;
        const std::string jar = maven_jar_path(source.repository_path, dependency);
        auto jar_exists = fs.exists(jar);
        if (!jar_exists || !*jar_exists) {
            out.warnings.push_back(fmt::format("Maven artifact not found: {}:{}:{} (expected at {})",
                                               dependency.group_id, dependency.artifact_id,
                                               *dependency.version, jar));
            continue;
        }
        // Read with the same size limit that jar_skills enforces.
        auto content = fs.read_bytes(jar, kMaxJarBytes);
        if (!content) {
            out.warnings.push_back(fmt::format("could not read Maven artifact {} ({})", jar,
                                               content.error().message()));
            continue;
        }
        skill::Provenance provenance;
        provenance.source = std::string(skill::kSourceDependency);
        provenance.package_name = fmt::format("{}:{}", dependency.group_id, dependency.artifact_id);
        provenance.package_version = dependency.version;
        provenance.package_ecosystem = "maven";
        auto found = jar_skills(*content, provenance);
        if (!found) {
            out.warnings.push_back(fmt::format("could not load skills from Maven artifact {} ({})",
                                               jar, found.error().message()));
            continue;
        }
        std::move(found->warnings.begin(), found->warnings.end(),
                  std::back_inserter(out.warnings));
        // A skill whose name, package name and version match one already kept is dropped, so the
        // first jar to supply it wins.
        for (skill::Skill& skill : found->skills) {
            const bool repeated = std::any_of(out.skills.begin(), out.skills.end(),
                                              [&](const skill::Skill& kept) {
                                                  return kept.name == skill.name &&
                                                         kept.package_name == skill.package_name &&
                                                         kept.package_version ==
                                                             skill.package_version;
                                              });
            if (!repeated) out.skills.push_back(std::move(skill));
        }
    }
    return out;
}

}  // namespace mivora::deps
