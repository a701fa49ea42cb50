#!/usr/bin/env bash
# The Python suite against a module built with AddressSanitizer and
# UndefinedBehaviorSanitizer, LeakSanitizer reporting at exit. The sanitized
# package is laid into its own directory, ahead of the installed one, so the
# suite still runs the installed `mivora` script beside the interpreter.
# $PYTHON chooses the interpreter (python3 by default), $MIVORA_BUILD_ROOT
# where the build and the reports go (build/ by default). With
# MIVORA_DELIBERATE_LEAK=1 the module leaks a block when it loads, and the
# pass must then fail.
set -euo pipefail
cd "$(dirname "$0")/.."
python="${PYTHON:-python3}"
root="$(realpath -m "${MIVORA_BUILD_ROOT:-build}")"
export PIP_BREAK_SYSTEM_PACKAGES=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_ROOT_USER_ACTION=ignore

sanitized="$root/asan-site"
reports="$root/asan-reports"
leak=OFF
[ "${MIVORA_DELIBERATE_LEAK:-0}" = 1 ] && leak=ON
# The interpreter itself, not a wrapper script in front of it (pyenv's shims
# are shell scripts, which would run under the sanitizer and fail on its
# leak report). The C++ runtime is preloaded beside the sanitizer so that
# the sanitizer finds its exception entry points when it starts.
interpreter="$("$python" -c 'import sys; print(sys.executable)')"
rm -rf "$sanitized" "$reports"
mkdir -p "$reports"
"$python" -m pip install -q --no-deps --target "$sanitized" --config-settings=cmake.define.MIVORA_SANITIZE=ON \
  --config-settings=cmake.define.MIVORA_DELIBERATE_LEAK="$leak" \
  --config-settings=cmake.build-type=Debug --config-settings=build-dir="$root/asan" .
# Every report goes to a file and no report changes an exit status: at exit
# the interpreter leaves allocations behind, differently for each build of
# it, so the reports are judged afterwards, where a leak counts only when its
# stack passes through the sanitized package. Each frame names its object.
# Thread-local storage is not scanned: the leak checker's record of the
# dynamically loaded libraries' TLS goes stale once the libraries opened on
# first use are loaded, and reading it crashed the checker at exit (which,
# with exitcode=0, also turned the process's status into 0).
status=0
(cd tests/python && env PYTHONPATH="$sanitized" PYTHONMALLOC=malloc \
  LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)" \
  ASAN_OPTIONS="detect_leaks=1:log_path=$reports/report:stack_trace_format='    #%n %p %F %L {%m}'" \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 LSAN_OPTIONS=exitcode=0:use_tls=0 \
  "$interpreter" -m pytest -q -p no:cacheprovider "$@") || status=$?
"$python" tools/sanitizer_verdict.py "$reports" "$sanitized" || status=1
exit "$status"
