#!/bin/sh
# Times the listing of 2,000 installed skills with 5 resource files each
# against the floor of reading the same files with cat, side by side: the
# core listing as a small C++ program and the real `mivora list`.
# Usage: bench/skills/list.sh [skills] [files-per-skill] [runs]
# MIVORA names the command to time (default: mivora on PATH); it is skipped
# when it has no list command.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench"
skills="${1:-2000}"
files="${2:-5}"
runs="${3:-7}"
mivora="${MIVORA:-mivora}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVORA_BUILD_MODULE=OFF >/dev/null
cmake --build "$build" --target mivora_core -j2 >/dev/null
g++ -std=c++23 -O2 -I"$root/src" "$root/bench/skills/list_installed.cpp" \
    "$build/libmivora_core.a" -lyaml-cpp -lfmt -o "$build/list_installed"

python3 "$root/bench/skills/make_installed.py" "$work/skills" "$skills" "$files"
echo "fixture: $skills skills, $files resource files each, $(du -sh "$work/skills" | cut -f1)"

# Warm the page cache so that every run reads from memory.
find "$work/skills" -type f -exec cat {} + >/dev/null

set -- "find + cat=find '$work/skills' -type f -exec cat {} + >/dev/null" \
    "list_installed=$build/list_installed '$work/skills'"
if "$mivora" list --help >/dev/null 2>&1; then
    lines=$("$mivora" list --directory "$work/skills" | wc -l)
    echo "mivora list prints $lines lines"
    set -- "$@" "mivora list=$mivora list --directory '$work/skills'"
else
    echo "no '$mivora' with a list command; set MIVORA to time it"
fi
python3 "$root/bench/skills/measure.py" "$runs" "$@"
"$build/list_installed" "$work/skills" 3
