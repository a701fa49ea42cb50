/* Built as libmivora_archive.so. Linked against libarchive's static archive,
 * it takes in only the readers the module uses (tar, gzip, zip) and exports
 * them; the module reaches them through this stand-in (see
 * core/util/shared_library.hpp). The table names every function the archive
 * binding looks up: a function missing here is missing from the stand-in. */
#include <archive.h>
#include <archive_entry.h>

void (*const mivora_archive_functions[])(void) = {
    (void (*)(void))archive_read_new,
    (void (*)(void))archive_read_free,
    (void (*)(void))archive_read_support_filter_gzip,
    (void (*)(void))archive_read_support_format_tar,
    (void (*)(void))archive_read_support_format_zip,
    (void (*)(void))archive_read_open_memory,
    (void (*)(void))archive_read_next_header,
    (void (*)(void))archive_read_data,
    (void (*)(void))archive_read_data_skip,
    (void (*)(void))archive_filter_code,
    (void (*)(void))archive_error_string,
    (void (*)(void))archive_entry_filetype,
    (void (*)(void))archive_entry_hardlink,
    (void (*)(void))archive_entry_pathname,
    (void (*)(void))archive_entry_pathname_utf8,
    (void (*)(void))archive_entry_size,
    (void (*)(void))archive_entry_size_is_set,
};
