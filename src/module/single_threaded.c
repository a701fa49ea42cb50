/* The module carries its own C++ runtime and yaml-cpp, both hidden inside
 * it. Their code reads glibc's "only one thread" hint directly, which a
 * shared object cannot do, so the module gives them a copy of its own that
 * always says "threads may exist": atomic reference counts everywhere,
 * which is correct whatever the process does. */
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;
