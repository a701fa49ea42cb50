# Sourced by the fresh-machine checks: makes a minimal tree of a Debian or
# Ubuntu release with debootstrap and runs commands inside it. The tree shares
# this machine's network, so it reaches the distribution's mirror, PyPI and
# servers on 127.0.0.1. Needs root.
#
#   fresh_tree_make SUITE ROOT PACKAGE...   a new tree with only these packages
#   fresh_tree_enter ROOT                   an existing tree, mounted again
#   fresh_tree_run COMMAND...               a command in it, with a clean
#                                           environment
#   fresh_tree_release                      unmounts what the tree borrowed
#   fresh_tree_possible SUITE               whether this machine can make one
#                                           (says why not on standard error)
#
# Debian's suites (bookworm, trixie, ...) come from MIVORA_DEBIAN_MIRROR,
# Ubuntu's (noble, ...) from MIVORA_UBUNTU_MIRROR. Downloaded packages are
# kept in build/debootstrap-cache for the next run; the tree is made afresh.

fresh_tree_root=""

fresh_tree_release() {
  [ -n "$fresh_tree_root" ] || return 0
  local mount
  for mount in dev sys proc; do
    if mountpoint -q "$fresh_tree_root/$mount"; then
      umount -R "$fresh_tree_root/$mount" 2>/dev/null || umount -R -l "$fresh_tree_root/$mount"
    fi
  done
  return 0
}

fresh_tree_is_ubuntu() {
  case "$1" in
    focal|jammy|noble|oracular|plucky|questing) return 0 ;;
    *) return 1 ;;
  esac
}

fresh_tree_mirror() {
  if fresh_tree_is_ubuntu "$1"; then
    echo "${MIVORA_UBUNTU_MIRROR:-http://archive.ubuntu.com/ubuntu}"
  else
    echo "${MIVORA_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
  fi
}

fresh_tree_possible() {
  local mirror probe
  mirror="$(fresh_tree_mirror "$1")"
  if [ "$(id -u)" -ne 0 ]; then
    echo "fresh_tree: not root" >&2
    return 1
  fi
  probe="$(mktemp -d)"
  if ! mount -t tmpfs fresh-tree-probe "$probe" 2>/dev/null; then
    rmdir "$probe"
    echo "fresh_tree: this machine does not allow mounts" >&2
    return 1
  fi
  umount "$probe"
  rmdir "$probe"
  if ! python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=20).read(1)' \
      "$mirror/dists/$1/Release" 2>/dev/null; then
    echo "fresh_tree: $mirror is out of reach" >&2
    return 1
  fi
}

fresh_tree_make() {
  local suite="$1" root="$2"
  shift 2
  local packages
  packages="$(IFS=,; echo "$*")"
  if [ "$(id -u)" -ne 0 ]; then
    echo "fresh_tree: needs root (debootstrap and chroot)" >&2
    return 1
  fi
  if ! command -v debootstrap >/dev/null; then
    echo "installing debootstrap"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
  fi
  local mirror script="" options=(--variant=minbase)
  mirror="$(fresh_tree_mirror "$suite")"
  if fresh_tree_is_ubuntu "$suite"; then
    # Older debootstrap releases lack a script for the newest Ubuntu
    # releases; they all share the first one's. Debian carries no Ubuntu
    # keyring, so the first download goes unchecked; apt inside the tree
    # checks every later one against the keyring installed there.
    script=/usr/share/debootstrap/scripts/gutsy
    options+=(--components=main,universe --no-check-gpg)
  fi
  local cache
  cache="$(pwd)/build/debootstrap-cache"
  fresh_tree_root="$root"
  fresh_tree_release
  rm -rf "$root"
  mkdir -p "$cache" "$(dirname "$root")"
  echo "creating a minimal $suite tree with ${packages:-nothing more} in $root"
  debootstrap "${options[@]}" ${packages:+--include="$packages"} --cache-dir="$cache" \
    "$suite" "$root" "$mirror" $script >"$root.log" 2>&1 ||
    { tail -n 20 "$root.log" >&2; return 1; }
  fresh_tree_enter "$root"
}

# Makes a tree left by an earlier run usable again: the network's settings
# and the mounts.
fresh_tree_enter() {
  local root="$1"
  fresh_tree_root="$root"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # The roots this machine's network is trusted by; the tree's ca-certificates
  # takes them into its bundle when it is installed.
  if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  fi
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  # The whole of /dev, pseudo-terminals included, for the full-screen tests.
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
}

fresh_tree_run() {
  # Of this machine's settings, only where its trusted roots are.
  local setting settings=()
  for setting in PIP_CERT SSL_CERT_FILE SSL_CERT_DIR REQUESTS_CA_BUNDLE CURL_CA_BUNDLE; do
    [ -z "${!setting:-}" ] || settings+=("$setting=${!setting}")
  done
  chroot "$fresh_tree_root" env -i \
    PATH=/opt/mivora/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 "${settings[@]}" "$@"
}
