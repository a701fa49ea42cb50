#include "module/skillsmp_functions.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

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

constexpr long long kMaxPageNumber = 4294967295LL;

// page and limit: None, or an int from 0 to 4294967295 (OverflowError outside).
std::optional<std::optional<std::uint32_t>> to_page_number(PyObject* value, const char* name) {
    if (is_absent(value)) return std::optional<std::uint32_t>();
    if (!PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be int or None, not %S", name,
                     type_name(value).get());
        return std::nullopt;
    }
    int overflow = 0;
    long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (number == -1 && PyErr_Occurred()) return std::nullopt;
    if (overflow != 0 || number < 0 || number > kMaxPageNumber) {
        PyErr_Format(PyExc_OverflowError, "%s must be between 0 and %lld", name, kMaxPageNumber);
        return std::nullopt;
    }
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(number));
}

PyRef python_value(const Json& value);

PyRef python_object(const Json& object) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return {};
    for (const auto& [key, member] : object.items()) {
        PyRef name = text_value(key);
        PyRef item = python_value(member);
        if (!name || !item || PyDict_SetItem(dict.get(), name.get(), item.get()) != 0) return {};
    }
    return dict;
}

PyRef python_list(const Json& array) {
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(array.size())));
    if (!list) return {};
    Py_ssize_t index = 0;
    for (const Json& member : array) {
        PyRef item = python_value(member);
        if (!item) return {};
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
        default:
            return PyRef::borrow(Py_None);
    }
}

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
providers::ClientSettings make_settings(SettingsArguments arguments) {
    providers::ClientSettings settings;
    settings.skillsmp_base_url = std::move(arguments.base_url);
    settings.skillsmp_api_key = std::move(arguments.api_key);
    settings.proxy = std::move(arguments.proxy);
    settings.environment = Environment::capture();
    return settings;
}

// Runs the request without the lock and converts the response with it.
template <class Search>
PyObject* run_search(Search search) {
    std::optional<Json> response;
    std::optional<Error> failure;
    {
        ReleasedGil unlocked;
        auto result = search();
        if (result) {
            response = marketplace::to_json(*result);
        } else {
            failure = std::move(result.error());
        }
    }
    if (failure) return raise_runtime_error(*failure);
    return python_value(*response).release();
}

}  // namespace

PyObject* skillsmp_search(PyObject*, PyObject* args, PyObject* kwargs) {
    static constexpr std::array<const char*, 9> names = {
        "q", "page", "limit", "sort_by", "category", "occupation", "base_url", "api_key", "proxy"};
    std::array<PyObject*, 9> values;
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
    return run_search([&] { return marketplace::ai_search(*q, settings); });
}

}  // namespace mivora::module
