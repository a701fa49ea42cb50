#!/usr/bin/env bash
# Shows that the README's two commands work on a fresh machine: a minimal
# tree of a Debian or Ubuntu release (debootstrap) holding only its own
# python3 gets a clean clone of this repository's HEAD, and there runs
# `./tools/install.sh && mivora --help`, then `./tools/test.sh`, as root, as
# a new user would. Each command's output goes to build/fresh-SUITE-*.log.
# Needs root and the distributions' mirrors; takes the better part of an
# hour, so it runs on demand, not in the test pass.
#
# usage: tools/check_fresh_commands.sh [--again] [SUITE]   (trixie by
# default; also bookworm, noble, ...)
# With --again, the tree an earlier run left (a failed run keeps it) is used
# once more: its clone is moved to this repository's HEAD, keeping its build
# directories, and both commands run again. Quicker, but no longer fresh.
# With PYTHON_TREE=DIR, an interpreter built from source (a pyenv version
# directory, say) is copied into the tree at the same path, the libraries it
# loads are installed there from the distribution, and both commands run
# with PYTHON naming it.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/fresh_tree.sh
again=0
if [ "${1:-}" = --again ]; then
  again=1
  shift
fi
suite="${1:-trixie}"
root="$PWD/build/fresh-$suite"
logs="$PWD/build/fresh-$suite"
trap fresh_tree_release EXIT

fail() {
  echo "check_fresh_commands.sh: $*" >&2
  exit 1
}

python=python3
[ -z "${PYTHON_TREE:-}" ] || python="$(realpath "$PYTHON_TREE")/bin/python3"
if [ "$again" = 1 ]; then
  [ -d "$root/root/mivora/.git" ] || fail "no tree of an earlier run in $root"
  fresh_tree_enter "$root"
  git -C "$root/root/mivora" fetch -q "$PWD" HEAD
  git -C "$root/root/mivora" reset -q --hard FETCH_HEAD
  echo "$suite tree of an earlier run: $(fresh_tree_run "$python" --version), clone moved to $(git rev-parse --short HEAD)"
else
  fresh_tree_make "$suite" "$root" python3
  echo "$suite tree: $(fresh_tree_run python3 --version)"
fi

if [ "$again" = 0 ] && [ -n "${PYTHON_TREE:-}" ]; then
  source_tree="$(realpath "$PYTHON_TREE")"
  # The interpreter as a fresh build leaves it: its packages stay behind,
  # but for pip.
  mkdir -p "$root$source_tree"
  (cd "$source_tree" && tar --exclude='./lib/python3.*/site-packages/*' -cf - .) |
    tar -xf - -C "$root$source_tree"
  for package in "$source_tree"/lib/python3.*/site-packages/pip "$source_tree"/lib/python3.*/site-packages/pip-*; do
    cp -a "$package" "$root$package"
  done
  # The libraries the interpreter and its own extension modules link, by the
  # names the tree's packages give them.
  needed="$(find "$source_tree/bin" "$source_tree"/lib/python3.*/lib-dynload "$source_tree/lib" \
    -maxdepth 1 -type f \( -name 'python3*' -o -name '*.so*' \) |
    xargs -r ldd 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// {print $1}' | sort -u)"
  fresh_tree_run apt-get update -qq
  fresh_tree_run env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq apt-file >/dev/null
  fresh_tree_run apt-file update >/dev/null
  packages="$(for library in $needed; do
    fresh_tree_run apt-file search -l -x "^/(usr/)?lib/$(uname -m)-linux-gnu/${library//./\\.}\$" | head -n 1
  done | sort -u | tr '\n' ' ')"
  echo "for $python: $packages"
  # shellcheck disable=SC2086
  fresh_tree_run env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $packages >/dev/null
  echo "$suite tree: $(fresh_tree_run "$python" --version) from $source_tree"
fi

if [ "$again" = 0 ]; then
  git clone -q "$PWD" "$root/root/mivora"
  echo "cloned $(git rev-parse --short HEAD) into the tree"
fi

run_step() {
  local name="$1" command="$2" start status=0
  start="$(date +%s)"
  echo "\$ $command"
  # An interpreter of its own comes first on the path, as pyenv puts it.
  local path_first=""
  [ -z "${PYTHON_TREE:-}" ] || path_first="PATH=$(dirname "$python"):\$PATH; "
  fresh_tree_run env PYTHON="$python" bash -c "${path_first}cd /root/mivora && $command" >"$logs-$name.log" 2>&1 || status=$?
  tail -n 5 "$logs-$name.log"
  echo "($name: status $status, $(($(date +%s) - start)) s; whole output in $logs-$name.log)"
  [ "$status" -eq 0 ] || fail "$name failed on $suite"
}
run_step install './tools/install.sh && mivora --help'
run_step test './tools/test.sh'
fresh_tree_release
rm -rf "$root"
echo "fresh $suite check of the README's commands passed"
