// Linked into the module only with MIVORA_DELIBERATE_LEAK, to show that the
// sanitized test pass fails when memory allocated through the module is never
// freed. Never part of a build that ships.
#include <cstdlib>

namespace {

void* volatile leaked_block = nullptr;

struct LeakOnLoad {
    LeakOnLoad() {
        leaked_block = std::malloc(48);
        leaked_block = nullptr;
    }
};

const LeakOnLoad leak_on_load;

}  // namespace
