#!/usr/bin/env bash
# Runs every test: the C++ unit tests (with AddressSanitizer and
# UndefinedBehaviorSanitizer), then the Python suite against a fresh install.
set -euo pipefail
cd "$(dirname "$0")/.."
python="${PYTHON:-python3}"
export PIP_BREAK_SYSTEM_PACKAGES=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_ROOT_USER_ACTION=ignore

tools/install.sh --deps-only

jobs="$(nproc)"
cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DMIVORA_BUILD_TESTS=ON -DMIVORA_BUILD_MODULE=OFF -DMIVORA_SANITIZE=ON >/dev/null
cmake --build build/tests -j "$jobs"
build/tests/mivora_tests
# The full-screen tests drive small programs built beside the C++ tests.
export MIVORA_TEST_TOOLS_DIR="$PWD/build/tests"

"$python" -m pip install -q --force-reinstall --no-deps .
(cd tests/python && "$python" -m pytest -q -p no:cacheprovider "$@")

# The Python suite once more against a module built with AddressSanitizer and
# UndefinedBehaviorSanitizer, LeakSanitizer reporting at exit. The sanitized
# package is laid into its own directory, ahead of the installed one.
sanitized="$PWD/build/asan-site"
reports="$PWD/build/asan-reports"
# The interpreter itself, not a wrapper script in front of it (pyenv's shims
# are shell scripts, which would run under the sanitizer and fail on its
# leak report). The C++ runtime is preloaded beside the sanitizer so that
# the sanitizer finds its exception entry points when it starts.
interpreter="$("$python" -c 'import sys; print(sys.executable)')"
rm -rf "$sanitized" "$reports"
mkdir -p "$reports"
"$python" -m pip install -q --no-deps --target "$sanitized" --config-settings=cmake.define.MIVORA_SANITIZE=ON \
  --config-settings=cmake.build-type=Debug --config-settings=build-dir=build/asan .
# Every report goes to a file and no report changes an exit status: at exit
# the interpreter leaves allocations behind, differently for each build of
# it, so the reports are judged afterwards, where a leak counts only when its
# stack passes through the sanitized package. Each frame names its object.
status=0
(cd tests/python && env PYTHONPATH="$sanitized" PYTHONMALLOC=malloc \
  LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)" \
  ASAN_OPTIONS="detect_leaks=1:log_path=$reports/report:stack_trace_format='    #%n %p %F %L {%m}'" \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 LSAN_OPTIONS=exitcode=0 \
  "$interpreter" -m pytest -q -p no:cacheprovider "$@") || status=$?
"$python" tools/sanitizer_verdict.py "$reports" "$sanitized" || status=1
exit "$status"
