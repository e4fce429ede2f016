"""A malloc that fails on purpose, for the tests of what a process does when
memory runs out.

The shim is a small C library preloaded into a child interpreter
(LD_PRELOAD) in front of the C library's allocator: malloc, calloc, realloc,
posix_memalign, aligned_alloc and memalign, so C++ `new` (which calls malloc)
and, with PYTHONMALLOC=malloc, every object of the runtime meet it too. It
does nothing until the child arms it; then it numbers the allocations of every
thread from 1 and fails those numbered `at` to `at + span - 1` (ENOMEM),
letting all others through:

    arm(at, span=1)   counting starts again; span 0 only counts
    disarm()          no more failures; the count goes on
    calls()           allocations since the last arm
    failures()        allocations failed since the last arm

CHILD_PRELUDE defines these four in a child's code through ctypes, looked up
once so that the child's own lookups are not counted; `environment(shim)`
gives the child's environment. Counting from an arm in the child (rather than
from the start of the process) keeps the numbers of one call the same from run
to run: the interpreter's start-up allocates differently with every
environment.

    python = subprocess.run([sys.executable, "-c", CHILD_PRELUDE + code], env=environment(shim), ...)

The `failing_malloc` fixture builds the shim once per session, skipping when
there is no C compiler. Behind a sanitizer's allocator (already in LD_PRELOAD)
the shim never sees a call: `shim_counts(env)` tells, and a test skips then.
"""
from __future__ import annotations

import os
import random
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

SOURCE = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stddef.h>
#include <string.h>

static void* (*real_malloc)(size_t);
static void* (*real_calloc)(size_t, size_t);
static void* (*real_realloc)(void*, size_t);
static int (*real_posix_memalign)(void**, size_t, size_t);
static void* (*real_aligned_alloc)(size_t, size_t);
static void* (*real_memalign)(size_t, size_t);
static void (*real_free)(void*);

static atomic_long counted;            /* allocations since the arm */
static atomic_long failed;             /* failed since the arm */
static atomic_long first_failing = 0;  /* 0: disarmed */
static atomic_long last_failing = 0;
static atomic_int armed_once;          /* nothing is counted before the first arm */

/* dlsym may allocate (calloc) while the real functions are looked up: those
   few calls are served from this buffer and never freed. */
static char bootstrap[8192];
static size_t bootstrap_used;
static int resolving;

static void resolve(void) {
    if (real_malloc || resolving) return;
    resolving = 1;
    real_calloc = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "calloc");
    real_malloc = (void* (*)(size_t))dlsym(RTLD_NEXT, "malloc");
    real_realloc = (void* (*)(void*, size_t))dlsym(RTLD_NEXT, "realloc");
    real_posix_memalign = (int (*)(void**, size_t, size_t))dlsym(RTLD_NEXT, "posix_memalign");
    real_aligned_alloc = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "aligned_alloc");
    real_memalign = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "memalign");
    real_free = (void (*)(void*))dlsym(RTLD_NEXT, "free");
    resolving = 0;
}

__attribute__((constructor)) static void resolve_at_load(void) { resolve(); }

static void* from_bootstrap(size_t size) {
    size = (size + 15) & ~(size_t)15;
    if (bootstrap_used + size > sizeof bootstrap) return NULL;
    void* p = bootstrap + bootstrap_used;
    bootstrap_used += size;
    return p;
}

/* Whether this allocation is one to fail. */
static int fails(void) {
    if (!atomic_load_explicit(&armed_once, memory_order_relaxed)) return 0;
    long number = atomic_fetch_add(&counted, 1) + 1;
    long first = atomic_load(&first_failing);
    if (first == 0 || number < first || number > atomic_load(&last_failing)) return 0;
    atomic_fetch_add(&failed, 1);
    errno = ENOMEM;
    return 1;
}

void failing_malloc_arm(long at, long span) {
    atomic_store(&first_failing, 0);
    atomic_store(&counted, 0);
    atomic_store(&failed, 0);
    atomic_store(&last_failing, at + span - 1);
    atomic_store(&first_failing, span > 0 ? at : 0);
    atomic_store(&armed_once, 1);
}

void failing_malloc_disarm(void) { atomic_store(&first_failing, 0); }
long failing_malloc_calls(void) { return atomic_load(&counted); }
long failing_malloc_failures(void) { return atomic_load(&failed); }

void* malloc(size_t size) {
    resolve();
    if (!real_malloc) return from_bootstrap(size);
    return fails() ? NULL : real_malloc(size);
}

void* calloc(size_t count, size_t size) {
    resolve();
    if (!real_calloc) {
        if (size && count > (size_t)-1 / size) return NULL;
        return from_bootstrap(count * size);  /* static, so already zero */
    }
    return fails() ? NULL : real_calloc(count, size);
}

void* realloc(void* p, size_t size) {
    resolve();
    if (!real_realloc) return p ? NULL : from_bootstrap(size);
    return fails() ? NULL : real_realloc(p, size);
}

void free(void* p) {
    if ((char*)p >= bootstrap && (char*)p < bootstrap + sizeof bootstrap) return;
    resolve();
    if (real_free) real_free(p);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    resolve();
    return fails() ? ENOMEM : real_posix_memalign(out, alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    resolve();
    return fails() ? NULL : real_aligned_alloc(alignment, size);
}

void* memalign(size_t alignment, size_t size) {
    resolve();
    return fails() ? NULL : real_memalign(alignment, size);
}
"""

CHILD_PRELUDE = textwrap.dedent("""\
    import ctypes as _ctypes
    _shim = _ctypes.CDLL(None)
    _arm, disarm = _shim.failing_malloc_arm, _shim.failing_malloc_disarm
    calls, failures = _shim.failing_malloc_calls, _shim.failing_malloc_failures
    _arm.argtypes, _arm.restype, disarm.restype = (_ctypes.c_long, _ctypes.c_long), None, None
    calls.restype = failures.restype = _ctypes.c_long
    def arm(at, span=1):
        _arm(at, span)
    del _ctypes, _shim
""")


def build(folder: Path) -> Path:
    """Compiles the shim into `folder`; raises CalledProcessError with the compiler's words."""
    source = folder / "failing_malloc.c"
    source.write_text(SOURCE)
    library = folder / "failing_malloc.so"
    subprocess.run([os.environ.get("CC", "cc"), "-shared", "-fPIC", "-O1", "-o", str(library), str(source), "-ldl"],
                   check=True, capture_output=True, text=True)
    return library


def environment(shim: Path, base: dict | None = None) -> dict:
    """A child's environment with the shim preloaded (after whatever is already)
    and the runtime's objects allocated by malloc."""
    env = dict(os.environ if base is None else base)
    env["LD_PRELOAD"] = " ".join(filter(None, [env.get("LD_PRELOAD"), str(shim)]))
    env["PYTHONMALLOC"] = "malloc"
    return env


def shim_counts(env: dict) -> bool:
    """Whether the preloaded shim sees the child's allocations (not when a
    sanitizer's allocator comes first)."""
    code = CHILD_PRELUDE + "arm(1, 0); bytearray(100000); print(calls() > 0)"
    result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    return result.stdout.strip() == "True"


def sample(total: int, count: int | None, seed: int = 0) -> list[int]:
    """Allocation numbers to fail: all of 1..total when count is None or
    covers them, else `count` spread over the range (the first few and a
    seeded sample of the rest), in order."""
    if count is None or count >= total:
        return list(range(1, total + 1))
    head = list(range(1, min(total, count // 4) + 1))
    rest = random.Random(seed).sample(range(len(head) + 1, total + 1), count - len(head))
    return sorted(head + rest)


@pytest.fixture(scope="session")
def failing_malloc(tmp_path_factory):
    """The built shim, once per test session."""
    if not sys.platform.startswith("linux"):
        pytest.skip("an LD_PRELOAD allocator is a Linux matter")
    try:
        return build(tmp_path_factory.mktemp("failing_malloc"))
    except (OSError, subprocess.CalledProcessError) as error:
        pytest.skip(f"no C compiler for the failing malloc: {getattr(error, 'stderr', error)}")
