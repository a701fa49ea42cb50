#pragma once

#include <Python.h>

#include <string>
#include <string_view>

#include "core/net/http_transport.hpp"
#include "module/host_object.hpp"

namespace mivora::module {

// An HttpTransport backed by a host object's
// `get(url, headers={name: value}, params={key: value})`, which must return
// bytes. Safe to call from a thread that released the interpreter lock: each
// request takes it for its own duration. A host exception becomes the error
// "{qualname}: {text}".
class HostTransport final : public net::HttpTransport {
public:
    // Must be called with the interpreter lock held.
    explicit HostTransport(PyObject* host) : host_(host) {}

    Result<std::string> get(const net::HttpRequest& request) override;

    // What the host raised during the operation (see HostObject).
    const HostObject& host() const { return host_; }

private:
    HostObject host_;
};

// Header texts the host can receive: printable ASCII and tab.
bool is_host_header_text(std::string_view text);

}  // namespace mivora::module
