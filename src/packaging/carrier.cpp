// Deliberately empty. Built as libmivora_curl.so and libmivora_archive.so,
// each linking one of the libraries the module opens on first use, so that
// packaging tools see those libraries and bundle them; the module then reaches
// them through these stand-ins (see core/util/shared_library.hpp).
