# Shared set-up for the commands in tools/: finds CPython 3.12, makes the
# project's virtual environment, installs what the build and tests need, and
# builds the modules. Sourced, not run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="${TESSARO_VENV:-$ROOT/.venv}"
BUILD_DIR="${TESSARO_BUILD_DIR:-$ROOT/build}"
MODULES_DIR="$BUILD_DIR/modules"
# The C++ compiler and make come with the image; listed so a bare machine gets them too.
DEBIAN_PACKAGES=(g++ make libgtest-dev libbenchmark-dev chromium)

say() { printf '==> %s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

is_python312() { "$1" -c 'import sys; raise SystemExit(sys.version_info[:2] != (3, 12))' >/dev/null 2>&1; }

# TESSARO_PYTHON, then python3.12 / python3 on PATH, then pyenv's newest 3.12.
find_python312() {
    local candidate
    for candidate in "${TESSARO_PYTHON:-}" python3.12 python3; do
        [ -n "$candidate" ] || continue
        if is_python312 "$candidate"; then command -v "$candidate" || echo "$candidate"; return; fi
    done
    if command -v pyenv >/dev/null 2>&1; then
        local version prefix
        version="$(pyenv latest 3.12 2>/dev/null || true)"
        if [ -n "$version" ]; then
            prefix="$(pyenv prefix "$version" 2>/dev/null || true)"
            if [ -n "$prefix" ] && is_python312 "$prefix/bin/python3.12"; then
                echo "$prefix/bin/python3.12"; return
            fi
        fi
    fi
    die "CPython 3.12 was not found. Install it (for example 'pyenv install 3.12' or Debian's python3.12 and python3.12-dev and python3.12-venv), or set TESSARO_PYTHON to its interpreter."
}

ensure_debian_packages() {
    local missing=() package
    command -v dpkg-query >/dev/null 2>&1 || return 0
    for package in "${DEBIAN_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing Debian packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || die "missing Debian packages ${missing[*]}; install them as root"
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

ensure_venv() {
    if [ ! -x "$VENV/bin/python" ] || ! is_python312 "$VENV/bin/python"; then
        local python
        python="$(find_python312)"
        say "creating the virtual environment $VENV from $python"
        rm -rf "$VENV"
        "$python" -m venv "$VENV"
    fi
    local stamp="$VENV/.requirements.sha256" want
    want="$(sha256sum "$ROOT/requirements.txt" | cut -d' ' -f1)"
    if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
        say "installing pinned Python packages"
        "$VENV/bin/python" -m pip install -q --disable-pip-version-check -r "$ROOT/requirements.txt"
        echo "$want" >"$stamp"
    fi
    export PATH="$VENV/bin:$PATH"
}

build_modules() {
    local type="${1:-Release}"
    say "building the modules ($type) in $BUILD_DIR"
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="$type" \
        -DPython3_EXECUTABLE="$VENV/bin/python" ${TESSARO_CMAKE_ARGS:-} >/dev/null
    cmake --build "$BUILD_DIR" --parallel "$(nproc 2>/dev/null || echo 2)"
}
