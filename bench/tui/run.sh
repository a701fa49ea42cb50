#!/bin/sh
# Builds the terminal layer optimised in build/bench and times full 200x60
# frames: painting, diffing, and the bytes a one-line change writes.
# Usage: bench/tui/run.sh [rounds]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench"
mkdir -p "$build"
g++ -std=c++23 -O2 -DNDEBUG -I"$root/src" "$root/bench/tui/frame.cpp" "$root"/src/cli/tui/*.cpp \
    "$root/src/core/util/error.cpp" -lfmt -pthread -o "$build/tui_frame"
"$build/tui_frame" "$@"
