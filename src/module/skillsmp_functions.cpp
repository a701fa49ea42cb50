/*
 * Exposes the two SkillsMP marketplace searches to Python. Each entry point converts its arguments
 * and builds client settings while holding the interpreter lock. run_search then performs the
 * request with the lock released and converts the typed response into nested dicts and lists keyed
 * by the marketplace's camelCase names. Every conversion helper returns an empty PyRef on failure
 * with the Python error set. Any empty result propagates up, so the entry point returns nullptr.
 */
#include "module/skillsmp_functions.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/marketplace/client.hpp"
#include "module/arguments.hpp"
#include "module/convert.hpp"
#include "module/py_ref.hpp"

namespace mivora::module {

const char kSkillsmpSearchDoc[] =
    "skillsmp_search(q, page=None, limit=None, sort_by=None, category=None, occupation=None, "
    "base_url=None, api_key=None, proxy=None)\n--\n\n"
    "Search the SkillsMP marketplace; the response as dicts and lists with the\n"
    "marketplace's key names.";
const char kSkillsmpAiSearchDoc[] =
    "skillsmp_ai_search(q, base_url=None, api_key=None, proxy=None)\n--\n\n"
    "Ask the SkillsMP AI search (an API key is required); the response as dicts and lists.";

namespace {

using marketplace::Json;

// The largest value a std::uint32_t can hold.
constexpr long long kMaxPageNumber = 4294967295LL;

// page and limit: None, or an int from 0 to 4294967295 (OverflowError outside).
std::optional<std::optional<std::uint32_t>> to_page_number(PyObject* value, const char* name) {
    // An outer value holding an empty inner value means None. An outer empty value means an error
    // is set.
    if (is_absent(value)) return std::optional<std::uint32_t>();
    // bool is a subclass of int, so True and False pass as 1 and 0.
    if (!PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be int or None, not %S", name,
                     type_name(value).get());
        return std::nullopt;
    }
    int overflow = 0;
    long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    // A result of -1 with an error pending means the conversion itself failed. A real -1 falls
    // through to the range check.
    if (number == -1 && PyErr_Occurred()) return std::nullopt;
    // A nonzero overflow means the int does not fit in a long long. For example, -1 and 4294967296
    // both raise OverflowError here.
    if (overflow != 0 || number < 0 || number > kMaxPageNumber) {
        PyErr_Format(PyExc_OverflowError, "%s must be between 0 and %lld", name, kMaxPageNumber);
        return std::nullopt;
    }
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(number));
}

// Declared ahead because python_object and python_list recurse into it for nested values.
PyRef python_value(const Json& value);

PyRef python_object(const Json& object) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return {};
    for (const auto& [key, member] : object.items()) {
        PyRef name = text_value(key);
        PyRef item = python_value(member);
        // The first failed key or member conversion abandons the dict. PyRef frees it together
        // with the entries already set.
        if (!name || !item || PyDict_SetItem(dict.get(), name.get(), item.get()) != 0) return {};
    }
    return dict;
}

PyRef python_list(const Json& array) {
    // The list is sized up front and each slot is filled once. If a member fails, the partly
    // filled list is freed, and its still-empty slots are tolerated by list deallocation.
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(array.size())));
    if (!list) return {};
    Py_ssize_t index = 0;
    for (const Json& member : array) {
        PyRef item = python_value(member);
        if (!item) return {};
        // PyList_SetItem steals the reference, hence release rather than get.
        PyList_SetItem(list.get(), index++, item.release());
    }
    return list;
}

// object -> dict, array -> list, string -> str, integer -> int, other
// number -> float, boolean -> bool, null -> None. Depth is bounded by the decoder.
PyRef python_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object:
            return python_object(value);
        case Json::value_t::array:
            return python_list(value);
        case Json::value_t::string:
            return text_value(value.get_ref<const std::string&>());
        case Json::value_t::number_integer:
            return PyRef::steal(PyLong_FromLongLong(value.get<std::int64_t>()));
        case Json::value_t::number_unsigned:
            return PyRef::steal(PyLong_FromUnsignedLongLong(value.get<std::uint64_t>()));
        case Json::value_t::number_float:
            return PyRef::steal(PyFloat_FromDouble(value.get<double>()));
        case Json::value_t::boolean:
            return bool_value(value.get<bool>());
        // null, and any other value type, becomes None.
        default:
            return PyRef::borrow(Py_None);
    }
}

// Record conversions: the marketplace's key names, in the documented order;
// an optional value that is absent becomes None.
PyRef dict_of(std::initializer_list<std::pair<const char*, PyRef>> items) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return {};
    for (const auto& [key, value] : items) {
        if (!value || PyDict_SetItemString(dict.get(), key, value.get()) != 0) return {};
    }
    return dict;
}

PyRef unsigned_value(std::uint64_t value) {
    return PyRef::steal(PyLong_FromUnsignedLongLong(value));
}

template <class T, class Convert>
PyRef optional_value(const std::optional<T>& value, Convert convert) {
    // An absent optional becomes None without calling convert.
    if (!value) return PyRef::borrow(Py_None);
    return convert(*value);
}

PyRef skill_value(const marketplace::SkillsMpSkill& skill) {
    // stars is signed, unlike the pagination counters, so it gets its own converter. updatedAt is
    // passed on as whatever JSON value it holds.
    auto signed_value = [](std::int64_t n) { return PyRef::steal(PyLong_FromLongLong(n)); };
    return dict_of({{"id", text_value(skill.id)},
                    {"name", text_value(skill.name)},
                    {"author", text_value(skill.author)},
                    {"description", text_value(skill.description)},
                    {"githubUrl", text_value(skill.github_url)},
                    {"skillUrl", text_value(skill.skill_url)},
                    {"stars", optional_value(skill.stars, signed_value)},
                    {"updatedAt", optional_value(skill.updated_at, python_value)}});
}

PyRef skills_value(const std::vector<marketplace::SkillsMpSkill>& skills) {
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(skills.size())));
    if (!list) return {};
    for (std::size_t i = 0; i < skills.size(); ++i) {
        PyRef item = skill_value(skills[i]);
        if (!item) return {};
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release());
    }
    return list;
}

PyRef meta_value(const marketplace::SkillsMpMeta& meta) {
    return dict_of({{"requestId", optional_text_value(meta.request_id)},
                    {"responseTimeMs", optional_value(meta.response_time_ms, unsigned_value)}});
}

// Shape: {"success", "data": {"skills", "pagination", "filters"}, "meta"}. Every pagination
// counter is an unsigned int, and only totalIsExact may be None.
PyRef response_value(const marketplace::SkillsMpSearchApiResponse& response) {
    const auto& page = response.data.pagination;
    const auto& filters = response.data.filters;
    PyRef pagination =
        dict_of({{"page", unsigned_value(page.page)},
                 {"limit", unsigned_value(page.limit)},
                 {"total", unsigned_value(page.total)},
                 {"totalPages", unsigned_value(page.total_pages)},
                 {"hasNext", bool_value(page.has_next)},
                 {"hasPrev", bool_value(page.has_prev)},
                 {"totalIsExact", optional_value(page.total_is_exact, bool_value)}});
    PyRef filter_values = dict_of({{"search", optional_text_value(filters.search)},
                                   {"sortBy", optional_text_value(filters.sort_by)},
                                   {"category", optional_text_value(filters.category)},
                                   {"occupation", optional_text_value(filters.occupation)}});
    PyRef data = dict_of({{"skills", skills_value(response.data.skills)},
                          {"pagination", std::move(pagination)},
                          {"filters", std::move(filter_values)}});
    return dict_of({{"success", bool_value(response.success)},
                    {"data", std::move(data)},
                    {"meta", meta_value(response.meta)}});
}

// The AI search response carries two skill lists, "skills" and "results", in that order, and no
// pagination or filters.
PyRef response_value(const marketplace::SkillsMpAiSearchApiResponse& response) {
    PyRef data = dict_of({{"skills", skills_value(response.data.skills)},
                          {"results", skills_value(response.data.results)}});
    return dict_of({{"success", bool_value(response.success)},
                    {"data", std::move(data)},
                    {"meta", meta_value(response.meta)}});
}

// Each field stays unset when the caller passed None or left the argument out.
struct SettingsArguments {
    OptionalText base_url;
    OptionalText api_key;
    OptionalText proxy;
};

std::optional<SettingsArguments> to_settings_arguments(PyObject* base_url, PyObject* api_key,
                                                       PyObject* proxy) {
    auto base = to_optional_text(base_url, "base_url");
    if (!base) return std::nullopt;
    auto key = to_optional_text(api_key, "api_key");
    if (!key) return std::nullopt;
    auto via = to_optional_text(proxy, "proxy");
    if (!via) return std::nullopt;
    return SettingsArguments{std::move(*base), std::move(*key), std::move(*via)};
}

// Read with the lock held: the environment is captured here, not by the search.
net::ClientSettings make_settings(SettingsArguments arguments) {
    net::ClientSettings settings;
    settings.skillsmp_base_url = std::move(arguments.base_url);
    settings.skillsmp_api_key = std::move(arguments.api_key);
    settings.proxy = std::move(arguments.proxy);
    settings.environment = Environment::capture();
    return settings;
}

// Runs the request without the lock and converts the response with it.
template <class Search>
PyObject* run_search(Search search) {
    // response is declared before the block so it outlives the scope in which the lock is
    // released. It starts as a failure and is overwritten by the search result.
    decltype(search()) response = fail("");
    {
        // Until the end of this block the lock is not held. The search therefore works only on the
        // C++ params and settings and touches no Python object.
        ReleasedGil unlocked;
        response = search();
    }
    // A failed request raises RuntimeError carrying the client's error text.
    if (!response) return raise_runtime_error(response.error());
    return response_value(*response).release();
}

}  // namespace

PyObject* skillsmp_search(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 9> names = {
        "q", "page", "limit", "sort_by", "category", "occupation", "base_url", "api_key", "proxy"};
    std::array<PyObject*, 9> values;
    // Only q, the first name, is required. The rest default to absent.
    if (!parse_arguments(args, kwargs, "skillsmp_search", names, 1, values)) return nullptr;

    marketplace::SkillsMpSearchParams params;
    auto q = to_text(values[0], "q");
    if (!q) return nullptr;
    params.q = std::move(*q);
    auto page = to_page_number(values[1], "page");
    if (!page) return nullptr;
    params.page = *page;
    auto limit = to_page_number(values[2], "limit");
    if (!limit) return nullptr;
    params.limit = *limit;
    auto sort_by = to_optional_text(values[3], "sort_by");
    if (!sort_by) return nullptr;
    params.sort_by = std::move(*sort_by);
    auto category = to_optional_text(values[4], "category");
    if (!category) return nullptr;
    params.category = std::move(*category);
    auto occupation = to_optional_text(values[5], "occupation");
    if (!occupation) return nullptr;
    params.occupation = std::move(*occupation);
    auto arguments = to_settings_arguments(values[6], values[7], values[8]);
    if (!arguments) return nullptr;

    auto settings = make_settings(std::move(*arguments));
    // The lambda captures params and settings by reference, and run_search calls it before
    // returning, while both are still alive.
    return run_search([&] { return marketplace::search(params, settings); });
}

PyObject* skillsmp_ai_search(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 4> names = {"q", "base_url", "api_key", "proxy"};
    std::array<PyObject*, 4> values;
    if (!parse_arguments(args, kwargs, "skillsmp_ai_search", names, 1, values)) return nullptr;
    auto q = to_text(values[0], "q");
    if (!q) return nullptr;
    auto arguments = to_settings_arguments(values[1], values[2], values[3]);
    if (!arguments) return nullptr;

    auto settings = make_settings(std::move(*arguments));
    // Captures the converted q by reference and passes it as the query text, with the same
    // settings handling as skillsmp_search.
    return run_search([&] { return marketplace::ai_search(*q, settings); });
}

}  // namespace mivora::module
