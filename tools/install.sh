#!/usr/bin/env bash
# Installs what building and testing mivora needs (Debian packages, only those
# missing, including the headers and venv support of the chosen interpreter
# when it is the distribution's own, and npm when there is none), then mivora
# itself with pip. With --deps-only, stops after the packages and the Python
# test tools. $PYTHON chooses the interpreter (python3 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
python="${PYTHON:-python3}"

debian_packages=(
  g++ cmake ninja-build pkg-config ca-certificates
  libcurl4-openssl-dev libyaml-cpp-dev libtomlplusplus-dev nlohmann-json3-dev
  libcli11-dev libfmt-dev libarchive-dev libexpat1-dev
  libgtest-dev libgmock-dev
)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# What the interpreter lacks to build against and to make virtual
# environments. An interpreter built from source (pyenv) carries both; the
# distribution's own splits them into python3.X-dev and python3.X-venv.
interpreter_packages=()
if ! "$python" -c 'import sys' 2>/dev/null; then
  echo "install.sh: cannot run the interpreter '$python' (set PYTHON to choose another)" >&2
  exit 1
fi
read -r py_version py_headers py_prefix < <("$python" -c '
import os, sys, sysconfig
include = sysconfig.get_config_var("INCLUDEPY") or sysconfig.get_paths()["include"]
print("%d.%d" % sys.version_info[:2], int(os.path.isfile(os.path.join(include, "Python.h"))), sys.base_prefix)')
if [ "$py_prefix" = "/usr" ]; then
  [ "$py_headers" = 1 ] || interpreter_packages+=("python$py_version-dev")
  "$python" -c 'import ensurepip' 2>/dev/null || interpreter_packages+=("python$py_version-venv")
  "$python" -m pip --version >/dev/null 2>&1 || interpreter_packages+=(python3-pip)
elif [ "$py_headers" != 1 ]; then
  echo "install.sh: the interpreter '$python' ($py_prefix) has no Python.h; install its development headers" >&2
  exit 1
fi

# The dependency tests install Node packages with npm itself; a machine with
# its own Node.js keeps it.
command -v npm >/dev/null || debian_packages+=(npm)

missing=()
for package in "${debian_packages[@]}"; do
  installed "$package" || missing+=("$package")
done
for package in "${interpreter_packages[@]}"; do
  installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing Debian packages: ${missing[*]}"
  if [ ${#interpreter_packages[@]} -gt 0 ]; then
    echo "  (for Python $py_version at $py_prefix: ${interpreter_packages[*]})"
  fi
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

export PIP_BREAK_SYSTEM_PACKAGES=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_ROOT_USER_ACTION=ignore
"$python" -m pip install -q -r tools/requirements-dev.txt

if [ "${1:-}" = "--deps-only" ]; then
  exit 0
fi
"$python" -m pip install -q .
echo "mivora is installed: $(command -v mivora || echo "$("$python" -c 'import sys, sysconfig; print(sysconfig.get_path("scripts"))')/mivora")"
