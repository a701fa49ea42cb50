#!/usr/bin/env bash
# Installs what building mivora needs (Debian packages, only those missing),
# then mivora itself with pip. With --deps-only, stops after the packages and
# the Python test tools.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(
  g++ cmake ninja-build pkg-config ca-certificates
  libcurl4-openssl-dev libyaml-cpp-dev libtomlplusplus-dev nlohmann-json3-dev
  libcli11-dev libfmt-dev libarchive-dev libexpat1-dev libncurses-dev
  libgtest-dev libgmock-dev
)

missing=()
for package in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing Debian packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

python="${PYTHON:-python3}"
export PIP_BREAK_SYSTEM_PACKAGES=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_ROOT_USER_ACTION=ignore
"$python" -m pip install -q -r tools/requirements-dev.txt

if [ "${1:-}" = "--deps-only" ]; then
  exit 0
fi
"$python" -m pip install -q .
echo "mivora is installed: $(command -v mivora || echo "$("$python" -c 'import sys; print(sys.prefix)')/bin/mivora")"
