#!/usr/bin/env bash
# Shows that the repaired wheel runs where none of the build's libraries are
# installed: a minimal Debian 13 tree made with debootstrap, holding only
# python3 and python3-venv, gets the wheel in a venv, and there mivora
# prints its version, creates a skill, lists it and downloads one from a
# GitHub-shaped server on 127.0.0.1 (run from this machine; the tree shares
# its network). Needs root and Debian's mirror; takes a few minutes, so it
# runs on demand, not in the test pass.
#
# usage: tools/check_fresh_debian.sh [WHEEL]   (default: the newest repaired
# wheel in dist/, built with tools/build_wheel.sh when there is none)
# MIVORA_DEBIAN_SUITE (trixie) and MIVORA_DEBIAN_MIRROR choose the tree.
# With --possible, only says whether this machine can make the tree (status 0
# when it can; why not on standard error).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/fresh_tree.sh
suite="${MIVORA_DEBIAN_SUITE:-trixie}"
root="$PWD/build/fresh-$suite"
python="${PYTHON:-python3}"
if [ "${1:-}" = --possible ]; then
  fresh_tree_possible "$suite"
  exit
fi

wheel="${1:-}"
if [ -z "$wheel" ]; then
  wheel="$(ls -t dist/mivora-*-manylinux_*.whl 2>/dev/null | head -n 1 || true)"
  if [ -z "$wheel" ]; then
    tools/build_wheel.sh
    wheel="$(ls -t dist/mivora-*-manylinux_*.whl | head -n 1)"
  fi
fi
wheel="$(realpath "$wheel")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  server_pid=""
  fresh_tree_release
}
trap cleanup EXIT

fresh_tree_make "$suite" "$root" python3 python3-venv

in_tree() {
  fresh_tree_run env HOME=/root/home "$@"
}
fail() {
  echo "check_fresh_debian.sh: $*" >&2
  exit 1
}

# None of the build's libraries, nor their development packages, may be there.
present="$(in_tree dpkg-query -W -f='${Package} ${Status}\n' 2>/dev/null |
  awk '$NF == "installed" && $1 ~ /^(libcurl|libarchive|libyaml-cpp|libxml2|libnghttp2|libssh2)/ {print $1}')"
[ -z "$present" ] || fail "the tree holds $present"
for name in libcurl.so libarchive.so libyaml-cpp.so; do
  [ -z "$(find "$root/usr" "$root/lib"* -name "$name*" -print -quit 2>/dev/null)" ] || fail "the tree holds $name"
done
echo "$suite tree: $(in_tree python3 --version), none of libcurl, libarchive, yaml-cpp installed"

cp "$wheel" "$root/tmp/"
in_tree python3 -m venv /opt/mivora
in_tree pip install -q --no-index --disable-pip-version-check "/tmp/$(basename "$wheel")"
echo "installed $(basename "$wheel")"
in_tree mkdir -p /root/home/work

echo "\$ mivora --version"
in_tree mivora --version
echo "\$ mivora create"
in_tree sh -c 'cd /root/home/work && mivora create fresh-check --description "Checks a fresh machine."'
echo "\$ mivora list"
listed="$(in_tree sh -c 'cd /root/home/work && mivora list')"
echo "$listed"
grep -q '^fresh-check: ' <<<"$listed" || fail "list does not show the created skill"

# The GitHub-shaped server runs on this machine; its address is printed
# first, and it stops when its standard input closes.
repositories="$(mktemp)"
cat >"$repositories" <<'JSON'
{"github": [{"owner": "acme", "name": "skills", "files": {
  "review/SKILL.md": "---\nname: review\ndescription: Reviews a change.\n---\n\nReview it.\n",
  "review/scripts/run.sh": "#!/bin/sh\necho review\n"}}]}
JSON
coproc SERVER { exec "$python" tests/python/fake_providers.py --repos "$repositories"; }
server_pid="$SERVER_PID"
read -r url <&"${SERVER[0]}" || fail "the local server did not start"
echo "\$ mivora download (from $url)"
in_tree env MIVORA_GITHUB_API_BASE_URL="$url/github" \
  sh -c 'cd /root/home/work && mivora download https://github.com/acme/skills --directory downloaded'
rm -f "$repositories"
[ -f "$root/root/home/work/downloaded/review/scripts/run.sh" ] || fail "download wrote no skill"
in_tree sh -c 'cd /root/home/work && mivora list --directory downloaded'
cleanup
rm -rf "$root"
echo "fresh $suite check passed"
