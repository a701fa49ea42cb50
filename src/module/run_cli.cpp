/*
 * Runs the command-line driver for the interpreter. The argument list is converted to OS strings
 * and the environment is captured with the lock held. The driver then runs with the lock released,
 * and its exit status is returned as an int.
 */
#include "module/run_cli.hpp"

#include <cstdio>
#include <string>

#include "cli/driver.hpp"
#include "core/util/utf8.hpp"
#include "module/convert.hpp"
#include "module/py_ref.hpp"

namespace mivora::module {

const char kRunCliDoc[] =
    "run_cli(args)\n--\n\n"
    "Run the mivora command line with args (the arguments after the program name)\n"
    "and return its exit status.";

PyObject* run_cli(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"args", nullptr};
    PyObject* args_object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:run_cli", const_cast<char**>(keywords),
                                     &args_object)) {
        return nullptr;
    }
    auto arguments = to_os_text_list(args_object, "args");
    if (!arguments) return nullptr;

    // Read while the lock is held, so no Python thread changes os.environ midway.
    const Environment environment = Environment::capture();
    int status = 0;
    {
        ReleasedGil unlocked;
        auto result = cli::run_cli_main(*arguments, environment);
        if (result) {
            status = *result;
        } else {
            // stdout is flushed first so the driver's buffered output appears before the error
            // line. A driver failure, as opposed to a nonzero exit, becomes status 1.
            std::fflush(stdout);
            const std::string line = utf8::printable(result.error().message()) + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            status = 1;
        }
        std::fflush(stdout);
        std::fflush(stderr);
    }
    return PyLong_FromLong(status);
}

}  // namespace mivora::module
