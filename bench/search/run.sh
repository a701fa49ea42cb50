#!/bin/bash
# Marketplace benchmarks: decoding one large search answer in C++, then
# searches through the Python module beside a plain Python client against a
# local server (needs an interpreter with mivora installed: $PYTHON or python3).
# Usage: bench/search/run.sh [count]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVORA_BUILD_MODULE=OFF >/dev/null
cmake --build "$build" --target mivora_core -j2 >/dev/null
g++ -std=c++23 -O2 -I"$root/src" "$root/bench/search/decode.cpp" "$build/libmivora_core.a" \
    -lfmt -ldl -o "$build/skillsmp_decode"
"$build/skillsmp_decode" 20000
"${PYTHON:-python3}" "$root/bench/search/bench_search.py" --count "${1:-1000}"
