// Definitions of the libarchive functions mivora calls, forwarding to the
// real library, which is opened on the first call: linked directly, it would
// load its compression and text-conversion libraries at every start. A
// function added here is added to the stand-in's table too
// (src/packaging/archive_carrier.c).
#include <archive.h>
#include <archive_entry.h>

#include "core/util/shared_library.hpp"

namespace {

// Resolves every libarchive symbol used here once, at construction, through one SharedLibrary;
// complete() tests each resulting pointer for null before any reader is handed out.
struct Archive {
    // Declared before the function pointers, so it is constructed first and the bind calls in
    // their initializers can use it.
    mivora::SharedLibrary library{"libarchive.so.13", "libmivora_archive.so"};
    template <class F>
    F bind(const char* name) const {
        // F is the exact pointer type taken by decltype from the libarchive header, so each
        // pointer's signature matches the declaration it forwards.
        return library.function<F>(name);
    }
    decltype(&archive_read_new) read_new = bind<decltype(read_new)>("archive_read_new");
    decltype(&archive_read_free) read_free = bind<decltype(read_free)>("archive_read_free");
    decltype(&archive_read_support_filter_gzip) support_filter_gzip =
        bind<decltype(support_filter_gzip)>("archive_read_support_filter_gzip");
    decltype(&archive_read_support_format_tar) support_format_tar =
        bind<decltype(support_format_tar)>("archive_read_support_format_tar");
    decltype(&archive_read_support_format_zip) support_format_zip =
        bind<decltype(support_format_zip)>("archive_read_support_format_zip");
    decltype(&archive_read_open_memory) open_memory =
        bind<decltype(open_memory)>("archive_read_open_memory");
    decltype(&archive_read_next_header) next_header =
        bind<decltype(next_header)>("archive_read_next_header");
    decltype(&archive_read_data) read_data = bind<decltype(read_data)>("archive_read_data");
    decltype(&archive_read_data_skip) read_data_skip =
        bind<decltype(read_data_skip)>("archive_read_data_skip");
    decltype(&archive_filter_code) filter_code = bind<decltype(filter_code)>("archive_filter_code");
    decltype(&archive_error_string) error_string =
        bind<decltype(error_string)>("archive_error_string");
    decltype(&archive_entry_filetype) entry_filetype =
        bind<decltype(entry_filetype)>("archive_entry_filetype");
    decltype(&archive_entry_hardlink) entry_hardlink =
        bind<decltype(entry_hardlink)>("archive_entry_hardlink");
    decltype(&archive_entry_pathname) entry_pathname =
        bind<decltype(entry_pathname)>("archive_entry_pathname");
    decltype(&archive_entry_pathname_utf8) entry_pathname_utf8 =
        bind<decltype(entry_pathname_utf8)>("archive_entry_pathname_utf8");
    decltype(&archive_entry_size) entry_size = bind<decltype(entry_size)>("archive_entry_size");
    decltype(&archive_entry_size_is_set) entry_size_is_set =
        bind<decltype(entry_size_is_set)>("archive_entry_size_is_set");

    // A stand-in that lacks one of the functions must not hand out readers
    // that would then call through a null pointer.
    bool complete() const {
        // All 17 pointers must be set; if a single one is missing, no reader is created at all.
        return read_new && read_free && support_filter_gzip && support_format_tar && support_format_zip &&
               open_memory && next_header && read_data && read_data_skip && filter_code && error_string &&
               entry_filetype && entry_hardlink && entry_pathname && entry_pathname_utf8 && entry_size &&
               entry_size_is_set;
    }
};

// A function-local static, so the library is opened on the first call from any exported function
// and only once; concurrent first calls wait for that single initialization.
const Archive& library() {
    static const Archive loaded;
    return loaded;
}

}  // namespace

// Without the library no reader is ever created, so the functions taking a
// reader or an entry are only reached once it is loaded.
extern "C" {

struct archive* archive_read_new() {
    // This is the gate: when any symbol is missing, a null reader is returned instead of calling
    // through a null pointer.
    return library().complete() ? library().read_new() : nullptr;
}
int archive_read_free(struct archive* reader) { return library().read_free(reader); }
int archive_read_support_filter_gzip(struct archive* reader) {
    return library().support_filter_gzip(reader);
}
int archive_read_support_format_tar(struct archive* reader) {
    return library().support_format_tar(reader);
}
int archive_read_support_format_zip(struct archive* reader) {
    return library().support_format_zip(reader);
}
int archive_read_open_memory(struct archive* reader, const void* buffer, size_t size) {
    return library().open_memory(reader, buffer, size);
}
int archive_read_next_header(struct archive* reader, struct archive_entry** entry) {
    return library().next_header(reader, entry);
}
la_ssize_t archive_read_data(struct archive* reader, void* buffer, size_t size) {
    return library().read_data(reader, buffer, size);
}
int archive_read_data_skip(struct archive* reader) { return library().read_data_skip(reader); }
int archive_filter_code(struct archive* reader, int index) {
    return library().filter_code(reader, index);
}
const char* archive_error_string(struct archive* reader) {
    // The only forwarder that tests its own pointer: it returns a fixed message when the symbol
    // was not found instead of calling through null.
    return library().error_string ? library().error_string(reader) : "libarchive could not be loaded";
}
// The return and parameter types repeat the header's declarations, so these definitions stand in
// for the library's own.
__LA_MODE_T archive_entry_filetype(struct archive_entry* entry) {
    return library().entry_filetype(entry);
}
const char* archive_entry_hardlink(struct archive_entry* entry) {
    return library().entry_hardlink(entry);
}
const char* archive_entry_pathname(struct archive_entry* entry) {
    return library().entry_pathname(entry);
}
const char* archive_entry_pathname_utf8(struct archive_entry* entry) {
    return library().entry_pathname_utf8(entry);
}
la_int64_t archive_entry_size(struct archive_entry* entry) { return library().entry_size(entry); }
int archive_entry_size_is_set(struct archive_entry* entry) {
    return library().entry_size_is_set(entry);
}

}  // extern "C"
