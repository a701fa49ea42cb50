#!/bin/sh
# Times the listing of 2,000 installed skills with 5 resource files each
# against the floor of reading the same files with cat, side by side.
# Usage: bench/skills/list.sh [skills] [files-per-skill]
# When a `mivora` with the list command is on PATH, it is timed too.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench"
skills="${1:-2000}"
files="${2:-5}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVORA_BUILD_MODULE=OFF >/dev/null
cmake --build "$build" --target mivora_core -j2 >/dev/null
g++ -std=c++23 -O2 -I"$root/src" "$root/bench/skills/list_installed.cpp" "$build/libmivora_core.a" \
    -lyaml-cpp -lfmt -o "$build/list_installed"

python3 "$root/bench/skills/make_installed.py" "$work/skills" "$skills" "$files"
echo "fixture: $skills skills, $files resource files each, $(du -sh "$work/skills" | cut -f1)"

# Warm the page cache so that every run reads from memory.
find "$work/skills" -type f -exec cat {} + >/dev/null

seconds() {
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end $start" | awk '{printf "%.3f", $1 - $2}'
}

best() {
    result=""
    for _ in 1 2 3; do
        t=$(seconds "$@")
        if [ -z "$result" ] || [ "$(echo "$t $result" | awk '{print ($1 < $2)}')" = 1 ]; then
            result=$t
        fi
    done
    echo "$result"
}

floor=$(best sh -c "find '$work/skills' -type f -exec cat {} + >/dev/null")
echo "find + cat:      $floor s"
core=$(best "$build/list_installed" "$work/skills")
echo "list_installed:  $core s (whole process)  ratio $(echo "$core $floor" | awk '{printf "%.2f", $1 / $2}')"
"$build/list_installed" "$work/skills" 3
if command -v mivora >/dev/null 2>&1 && mivora list --help >/dev/null 2>&1; then
    cli=$(best mivora list --directory "$work/skills")
    echo "mivora list:     $cli s  ratio $(echo "$cli $floor" | awk '{printf "%.2f", $1 / $2}')"
fi
