/*
 * Turns a core HTTP request into a call on a host object's get method and turns the reply back
 * into a body string. The header checks run first. With the lock held, the URL is passed
 * positionally, and the headers and query pairs go in as the headers and params keyword dicts. A
 * reply that is not bytes becomes an error naming its type. A bytes reply is copied out, cut to
 * the request's size limit plus one byte.
 */
#include "module/host_transport.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "module/convert.hpp"

namespace mivora::module {
namespace {

// A dict of the pairs in order; a repeated key keeps its last value.
PyRef pairs_dict(const std::vector<std::pair<std::string, std::string>>& pairs) {
    // Any failed conversion or insertion returns an empty reference and leaves the interpreter's
    // error set, for the caller to report through host_.failure().
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return {};
    for (const auto& [key, value] : pairs) {
        PyRef key_object = text_value(key);
        PyRef value_object = text_value(value);
        if (!key_object || !value_object) return {};
        if (PyDict_SetItem(dict.get(), key_object.get(), value_object.get()) < 0) return {};
    }
    return dict;
}

}  // namespace

bool is_host_header_text(std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Bytes 0x20 to 0x7E pass, and so does tab. A carriage return (0x0D), or any byte of a
        // multi-byte UTF-8 character (0x80 and up), fails the whole text.
        if ((byte < 0x20 && byte != '\t') || byte > 0x7E) return false;
    }
    return true;
}

Result<std::string> HostTransport::get(const net::HttpRequest& request) {
    // Checked before the lock is taken: such a request never reaches the host.
    for (const auto& [name, value] : request.headers) {
        if (!is_host_header_text(name) || !is_host_header_text(value)) {
            return fail("failed to convert header to a str");
        }
    }

    HeldGil held;
    PyRef url = text_value(request.url);
    if (!url) return host_.failure();
    PyRef keywords = PyRef::steal(PyDict_New());
    if (!keywords) return host_.failure();
    PyRef headers = pairs_dict(request.headers);
    if (!headers || PyDict_SetItemString(keywords.get(), "headers", headers.get()) < 0) {
        return host_.failure();
    }
    PyRef params = pairs_dict(request.query);
    if (!params || PyDict_SetItemString(keywords.get(), "params", params.get()) < 0) {
        return host_.failure();
    }

    auto result = host_.call("get", tuple_of({url.get()}), keywords);
    if (!result) return std::unexpected(result.error());
    if (!PyBytes_Check(result->get())) {
        PyRef name = type_name(result->get());
        auto text = to_text(name.get(), "name");
        PyErr_Clear();
        return fail(
            fmt::format("transport get must return bytes, not {}", text.value_or("object")));
    }
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(result->get(), &data, &size) < 0) return host_.failure();
    // Past the caller's limit one more byte is enough to report it.
    auto length = static_cast<std::uint64_t>(size);
    // With a limit of 1000 and a 5000-byte body, 1001 bytes are copied; with no limit the whole
    // body is copied.
    if (request.max_body_bytes) length = std::min(length, *request.max_body_bytes + 1);
    return std::string(data, static_cast<size_t>(length));
}

}  // namespace mivora::module
