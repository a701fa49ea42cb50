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

# The Python suite once more against a module built with the sanitizers.
tools/sanitized_pass.sh "$@"
