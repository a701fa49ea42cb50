#!/bin/bash
# Discovery of a 50 MB, 20,000-file repository snapshot served locally, side by
# side with the floor of fetching and unpacking the same archive with curl and
# tar, and the whole `mivora download --all` of it into a fresh directory (the
# console script on PATH, or $MIVORA). Usage: bench/download/run.sh [rounds]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench"
rounds="${1:-3}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVORA_BUILD_MODULE=OFF >/dev/null
cmake --build "$build" --target mivora_core -j2 >/dev/null
g++ -std=c++23 -O2 -I"$root/src" -I"$build/generated" "$root/bench/download/discover.cpp" "$build/libmivora_core.a" \
    -lcurl -larchive -lyaml-cpp -lfmt -o "$build/discover"

coproc SERVER { exec python3 "$root/bench/download/serve.py"; }
trap 'exec {SERVER[1]}>&-; wait "$SERVER_PID" 2>/dev/null || true' EXIT
read -r api tarball text_bytes <&"${SERVER[0]}"
echo "unpacked text: $((text_bytes / 1048576)) MiB"
mivora="${MIVORA:-$(command -v mivora || true)}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; exec {SERVER[1]}>&-; wait "$SERVER_PID" 2>/dev/null || true' EXIT

for ((i = 1; i <= rounds; i++)); do
    start=$(date +%s.%N)
    floor_kib=$( { /usr/bin/time -f '%M' bash -c "curl -s '$tarball' | tar -xzf - -O >/dev/null"; } 2>&1 )
    end=$(date +%s.%N)
    floor=$(echo "$end - $start" | bc)
    ours=$(MIVORA_GITHUB_API_BASE_URL="$api" "$build/discover" "https://github.com/bench/big")
    printf 'round %d: floor %.3f s (peak %s KiB of the largest process)  discovery: %s\n' \
        "$i" "$floor" "$floor_kib" "$ours"
    if [[ -n "$mivora" ]]; then
        # Writing files costs more than discarding them: the floor for a
        # download unpacks the whole archive to disk.
        mkdir "$scratch/floor-$i"
        start=$(date +%s.%N)
        curl -s "$tarball" | tar -xzf - -C "$scratch/floor-$i"
        end=$(date +%s.%N)
        printf 'round %d: floor to disk %.3f s\n' "$i" "$(echo "$end - $start" | bc)"
        installed=$( { MIVORA_GITHUB_API_BASE_URL="$api" /usr/bin/time -f '%e s %M KiB' \
            "$mivora" download --all --directory "$scratch/round-$i" \
            "https://github.com/bench/big" >/dev/null; } 2>&1 )
        printf 'round %d: mivora download --all: %s (%s files written)\n' "$i" "$installed" \
            "$(find "$scratch/round-$i" -type f | wc -l)"
    fi
done
