# Shared set-up for the commands in tools/: finds CPython 3.12, makes the
# project's virtual environment, installs what the build and tests need, and
# builds the modules. Sourced, not run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VENV="${TESSARO_VENV:-$ROOT/.venv}"
BUILD_DIR="${TESSARO_BUILD_DIR:-$ROOT/build}"
MODULES_DIR="$BUILD_DIR/modules"
# What any build needs (CMake itself is pinned in requirements.txt), then what
# the test suites add. The image may come with some; a bare machine gets them.
BUILD_PACKAGES=(g++ make)
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" libgtest-dev libbenchmark-dev chromium)

say() { printf '==> %s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

jobs_count() { nproc 2>/dev/null || echo 2; }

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

# ensure_debian_packages NAME...: installs those of the named packages that
# are missing (on Debian; elsewhere they are left to the user).
ensure_debian_packages() {
    local missing=() package
    command -v dpkg-query >/dev/null 2>&1 || return 0
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing Debian packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || die "missing Debian packages ${missing[*]}; install them as root"
        sudo=(sudo)
    fi
    local log
    log="$(mktemp "${TMPDIR:-/tmp}/tessaro-apt-get.XXXXXX")"
    run_logged "$log" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update \
        || die "apt-get update failed (log above)"
    run_logged "$log" "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" \
        || die "installing ${missing[*]} failed (log above)"
    rm -f "$log"
}

# run_logged LOG COMMAND...: runs COMMAND with its output going to LOG. On a
# terminal its latest line stays on view as one status line, so a long quiet
# step (pip, a build) shows what it is doing; when it fails, LOG is printed.
run_logged() {
    local log="$1" status=0
    shift
    mkdir -p "$(dirname "$log")"
    if [ -t 2 ]; then
        "$@" 2>&1 | show_latest_line "$log" || status=$?
    else
        "$@" >"$log" 2>&1 || status=$?
    fi
    if [ "$status" -ne 0 ]; then
        cat "$log" >&2
        printf '(the output above is also in %s)\n' "$log" >&2
    fi
    return "$status"
}

show_latest_line() {
    local log="$1" line width erase=$'\033[K'
    width=$(( ${COLUMNS:-$(tput cols 2>/dev/null || echo 80)} - 5 ))
    # A dumb terminal takes no escape codes: blanks to the width clear the line instead.
    [ "${TERM:-}" = dumb ] && erase=""
    : >"$log"
    while IFS= read -r line; do
        printf '%s\n' "$line" >>"$log"
        if [ -n "$erase" ]; then printf '\r%s    %s' "$erase" "${line:0:$width}" >&2
        else printf '\r    %-*s' "$width" "${line:0:$width}" >&2; fi
    done
    if [ -n "$erase" ]; then printf '\r%s' "$erase" >&2; else printf '\r%*s\r' "$(( width + 4 ))" '' >&2; fi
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
    want="$( (echo "$ROOT"; cat "$ROOT/requirements.txt" "$ROOT/tools/pyproject.toml") \
        | sha256sum | cut -d' ' -f1)"
    if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
        say "installing the pinned Python packages of requirements.txt into $VENV (a minute or two the first time)"
        run_logged "$VENV/pip-install.log" "$VENV/bin/python" -m pip install --disable-pip-version-check \
            --progress-bar off -r "$ROOT/requirements.txt" || die "pip could not install requirements.txt (log above)"
        # The player's tools, installed in place: their folder goes on the
        # environment's import path (a plain .pth entry) and their commands
        # into its bin/.
        run_logged "$VENV/pip-install.log" "$VENV/bin/python" -m pip install --disable-pip-version-check \
            --progress-bar off --no-deps --no-build-isolation --config-settings editable_mode=compat \
            -e "$ROOT/tools" || die "pip could not install tools/ (log above)"
        echo "$want" >"$stamp"
    fi
    export PATH="$VENV/bin:$PATH"
}

# TESSARO_CMAKE_ARGS split as a shell would split it (quotes group, nothing
# is expanded or run) into the named array.
cmake_args_from_environment() {
    local -n into="$1"
    into=()
    [ -n "${TESSARO_CMAKE_ARGS:-}" ] || return 0
    mapfile -d '' -t into < <("$VENV/bin/python" -c \
        'import shlex, sys; sys.stdout.write("".join(arg + "\0" for arg in shlex.split(sys.argv[1])))' \
        "$TESSARO_CMAKE_ARGS" 2>/dev/null)
    wait "$!" || die "TESSARO_CMAKE_ARGS could not be split (an unclosed quote?): $TESSARO_CMAKE_ARGS"
}

# build_modules [CMAKE_ARGUMENT...]: configures and builds in BUILD_DIR; the
# arguments go to CMake's configure step, before those of TESSARO_CMAKE_ARGS.
build_modules() {
    local user_args
    cmake_args_from_environment user_args
    say "building the modules in $BUILD_DIR"
    configure_and_build "$@" "${user_args[@]}"
}

# Each step is checked by hand: callers may run this where `set -e` is off
# (under `||`), and a failed configure must not build from a stale cache.
configure_and_build() {
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE="$VENV/bin/python" \
        "$@" >/dev/null || return
    cmake --build "$BUILD_DIR" --parallel "$(jobs_count)" || return
}

# run_tool NAME COMMAND [ARGUMENT...]: the player's tools (the dry run, the
# odds, the page tool). Each builds the modules without the test and benchmark
# suites in a folder of its own, build-NAME/ (or TESSARO_BUILD_DIR), so two
# tools started together never share a build tree; the build's output goes to
# a log there, shown only when the build fails. Then the environment's COMMAND
# runs with the built modules and the stand-in host on its import path (the
# stand-in's Spinwright and Live_Graph are not installed, so that no other
# program of the environment takes them for the host's). A TESSARO_MODULES_DIR
# that is set names modules already built, and nothing is built.
run_tool() {
    local name="$1" command="$2"
    shift 2
    ensure_debian_packages "${BUILD_PACKAGES[@]}"
    ensure_venv
    if [ -z "${TESSARO_MODULES_DIR:-}" ]; then
        BUILD_DIR="${TESSARO_BUILD_DIR:-$ROOT/build-$name}"
        MODULES_DIR="$BUILD_DIR/modules"
        local user_args
        cmake_args_from_environment user_args
        say "building the modules without the test suites in $BUILD_DIR"
        run_logged "$BUILD_DIR/build.log" configure_and_build -DTESSARO_BUILD_TESTS=OFF -DTESSARO_BUILD_BENCH=OFF \
            "${user_args[@]}" || die "the build failed (log above)"
        export TESSARO_MODULES_DIR="$MODULES_DIR"
    fi
    PYTHONPATH="$TESSARO_MODULES_DIR:$ROOT/standin${PYTHONPATH:+:$PYTHONPATH}" exec "$VENV/bin/$command" "$@"
}
