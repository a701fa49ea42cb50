#!/bin/sh
# Times the installed-skills browser through a pseudo-terminal over 2,000
# installed skills: start to first frame against plain `mivora list`, key to
# frame for Down and a filter key, and the bytes of a spinner redraw.
# Usage: bench/screens/run.sh [path/to/mivora] [--rounds N]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
exec python3 "$root/bench/screens/run.py" "$@"
