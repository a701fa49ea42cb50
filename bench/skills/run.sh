#!/bin/sh
# Builds the core library optimised in build/bench and runs the document
# parsing benchmark against it. Usage: bench/skills/run.sh [count]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVORA_BUILD_MODULE=OFF >/dev/null
cmake --build "$build" --target mivora_core -j2 >/dev/null
g++ -std=c++23 -O2 -I"$root/src" "$root/bench/skills/parse_validate.cpp" "$build/libmivora_core.a" \
    -lyaml-cpp -lfmt -o "$build/parse_validate"
"$build/parse_validate" "$@"
