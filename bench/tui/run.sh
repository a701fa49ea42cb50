#!/bin/sh
# Builds the command-line library optimised in build/bench and times full
# 200x60 frames: painting, diffing, and the bytes a one-line change writes.
# Usage: bench/tui/run.sh [rounds]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVORA_BUILD_MODULE=OFF >/dev/null
cmake --build "$build" --target mivora_cli -j2 >/dev/null
g++ -std=c++23 -O2 -I"$root/src" "$root/bench/tui/frame.cpp" "$build/libmivora_cli.a" \
    "$build/libmivora_core.a" -lyaml-cpp -lfmt -o "$build/tui_frame"
"$build/tui_frame" "$@"
