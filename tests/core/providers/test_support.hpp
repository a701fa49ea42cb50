/*
 * Builds tar and gzip archives in memory for provider tests, and supplies a fake HTTP transport
 * and settings with chosen environment variables. The file, directory, symlink and hardlink
 * helpers fill a TarMember. tar_header lays one member out as a 512-byte ustar header, tar joins
 * headers, contents and padding, and tar_gz passes the result through gzip. FakeTransport answers
 * from a map keyed by URL and records requests in call order, so a test serves bodies first, runs
 * the code and then inspects urls().
 */
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/net/client_settings.hpp"
#include "core/net/http_transport.hpp"
#include "core/net/url_text.hpp"

namespace mivora::providers::testing_support {

// One tar member, written by hand so that tests control every header field
// (type flag, declared size, link target, raw name bytes).
struct TarMember {
    std::string name;
    std::string content;
    char type = '0';
    std::optional<unsigned long long> declared_size;  // defaults to content size
    std::string link;
};

inline TarMember file(std::string name, std::string content) {
    return {std::move(name), std::move(content), '0', std::nullopt, ""};
}
inline TarMember directory(std::string name) {
    return {std::move(name), "", '5', std::nullopt, ""};
}
inline TarMember symlink(std::string name, std::string target) {
    return {std::move(name), "", '2', std::nullopt, std::move(target)};
}
inline TarMember hardlink(std::string name, std::string target) {
    return {std::move(name), "", '1', std::nullopt, std::move(target)};
}

inline std::string tar_header(const TarMember& member) {
    std::string header(512, '\0');
    // Writes at most width bytes at offset and replaces exactly that many, so the header stays 512
    // bytes and untouched bytes stay NUL.
    auto put = [&](std::size_t offset, std::size_t width, const std::string& text) {
        header.replace(offset, std::min(width, text.size()), text.substr(0, width));
    };
    // Writes width - 1 zero-padded octal digits and leaves the field's last byte NUL: mode 0644 in
    // an 8-byte field becomes "0000644".
    auto octal = [](unsigned long long value, int width) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%0*llo", width - 1, value);
        return std::string(buffer);
    };
    std::string name = member.name;
    // Names over 100 bytes are split at the last slash within the first 156 bytes: the part before
    // it goes to the 155-byte prefix field at offset 345, the rest to the name field.
    if (name.size() > 100) {
        std::size_t split = name.rfind('/', 155);
        put(345, 155, name.substr(0, split));
        name = name.substr(split + 1);
    }
    put(0, 100, name);
    put(100, 8, octal(0644, 8));
    put(108, 8, octal(0, 8));
    put(116, 8, octal(0, 8));
    put(124, 12, octal(member.declared_size.value_or(member.content.size()), 12));
    put(136, 12, octal(0, 12));
    // While the sum is taken, the checksum field counts as eight spaces.
    put(148, 8, std::string(8, ' '));
    header[156] = member.type;
    put(157, 100, member.link);
    put(257, 6, std::string("ustar", 6));
    put(263, 2, "00");
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    // Six octal digits and a NUL replace offsets 148 to 154, and offset 155 keeps its space.
    header.replace(148, 7, std::string(checksum, 6) + '\0');
    return header;
}

inline std::string tar(const std::vector<TarMember>& members) {
    std::string out;
    for (const auto& member : members) {
        out += tar_header(member);
        out += member.content;
        // Pads content to the next 512-byte boundary: 700 bytes get 324 NUL bytes, and a multiple
        // of 512, including zero, gets none. Content is written as given even when declared_size
        // disagrees.
        out.append((512 - member.content.size() % 512) % 512, '\0');
    }
    // Two zero blocks of 512 bytes end the archive.
    out.append(1024, '\0');
    return out;
}

inline std::string gzip(const std::string& bytes) {
    archive* writer = archive_write_new();
    // The raw format writes only the entry's data, so the output is a bare gzip stream. A
    // last-block size of 1 keeps the output from being padded to a block.
    archive_write_set_format_raw(writer);
    archive_write_add_filter_gzip(writer);
    archive_write_set_bytes_in_last_block(writer, 1);
    // Output room is the input size plus 64 KiB; used receives the number of bytes written.
    std::vector<char> buffer(bytes.size() + 65536);
    size_t used = 0;
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "data");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    archive_write_header(writer, entry);
    archive_write_data(writer, bytes.data(), bytes.size());
    archive_entry_free(entry);
    archive_write_close(writer);
    archive_write_free(writer);
    return std::string(buffer.data(), used);
}

inline std::string tar_gz(const std::vector<TarMember>& members) { return gzip(tar(members)); }

// Serves canned bodies by full URL (query included) and records every request.
class FakeTransport : public net::HttpTransport {
  public:
    std::map<std::string, Result<std::string>> responses;
    std::vector<net::HttpRequest> requests;
    std::optional<std::string> fallback;  // served for unknown URLs instead of a 404

    // Replaces any body already served for that URL.
    void serve(const std::string& url, std::string body) {
        responses.insert_or_assign(url, std::move(body));
    }

    Result<std::string> get(const net::HttpRequest& request) override {
        // The request is recorded before the lookup, so requests answered by the fallback or a 404
        // still show up in urls().
        requests.push_back(request);
        std::string url = net::url_with_query(request.url, request.query);
        auto it = responses.find(url);
        if (it == responses.end()) {
            if (fallback) return *fallback;
            return fail("HTTP status 404 for URL " + url);
        }
        return it->second;
    }

    // Rebuilds each full URL the same way get() builds its lookup key.
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (const auto& request : requests)
            out.push_back(net::url_with_query(request.url, request.query));
        return out;
    }
};

// Settings whose environment holds exactly the given variables.
inline net::ClientSettings settings_with(
    std::initializer_list<std::pair<std::string, std::string>> variables) {
    net::ClientSettings settings;
    for (const auto& [name, value] : variables) settings.environment.set(name, value);
    return settings;
}

}  // namespace mivora::providers::testing_support
