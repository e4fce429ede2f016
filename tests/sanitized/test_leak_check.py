"""The sanitized run's leak check, run on small suites of its own through
tools/sanitized-pytest: it passes a clean suite, fails a leaking one, and
survives threads with small dynamic TLS blocks, whose bounds GCC's runtime
once misread until the leak scan's tracer died."""
import shutil
import subprocess
import textwrap

import pytest

from testpaths import MODULES_DIR, ROOT

CLEAN = """
    def test_nothing():
        assert True
"""

LEAKING = """
    import ctypes

    def test_blocks_nobody_holds():
        malloc = ctypes.CDLL(None).malloc
        malloc.restype = ctypes.c_void_p
        for size in range(100, 200):
            malloc(size)
"""

# 8 bytes of thread-local storage in a library loaded at run time: each thread
# gets a small malloc'd block, and one in 64 of those starts 16 bytes past a
# page boundary, the shape the runtime took for an old glibc's TLS header.
TLS_LIBRARY = 'extern "C" { thread_local char block[8]; void touch() { block[0] = 1; } }\n'
THREADS_WITH_TLS = """
    import ctypes, threading

    def test_check_while_threads_hold_small_tls_blocks():
        library = ctypes.CDLL({library!r})
        started, release = threading.Barrier(65), threading.Event()

        def hold():
            library.touch()
            started.wait()
            release.wait()

        threads = [threading.Thread(target=hold) for _ in range(64)]
        for thread in threads:
            thread.start()
        started.wait()
        ctypes.CDLL(None).__lsan_do_recoverable_leak_check()
        release.set()
        for thread in threads:
            thread.join()
"""


@pytest.fixture(scope="module")
def tls_library(tmp_path_factory):
    folder = tmp_path_factory.mktemp("tls")
    (folder / "tls.cpp").write_text(TLS_LIBRARY)
    compiler = shutil.which("g++") or pytest.fail("g++ is not on PATH")
    subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", str(folder / "libtls.so"), str(folder / "tls.cpp")],
                   check=True, capture_output=True, timeout=120)
    return folder / "libtls.so"


NO_LEAKS = "LeakSanitizer: no leaks"


@pytest.mark.parametrize("suite, status, verdict, report", [
    (CLEAN, 0, NO_LEAKS, ""),
    (LEAKING, 97, "LeakSanitizer found leaks (report above)", "14950 byte(s) leaked in 100 allocation(s)"),
    (THREADS_WITH_TLS, 0, NO_LEAKS, ""),
], ids=["clean", "leaking", "threads with small tls blocks"])
def test_leak_check_verdict(tmp_path, tls_library, suite, status, verdict, report):
    test_file = tmp_path / "test_suite.py"
    test_file.write_text(textwrap.dedent(suite.format(library=str(tls_library))))
    result = subprocess.run([str(ROOT / "tools" / "sanitized-pytest"), str(MODULES_DIR), str(test_file),
                             "-q", "-p", "no:cacheprovider", "--rootdir", str(tmp_path)],
                            capture_output=True, text=True, timeout=300)
    assert "Tracer caught signal" not in result.stderr, result.stderr
    assert result.returncode == status, result.stdout + result.stderr
    assert "1 passed" in result.stdout
    assert result.stderr.splitlines()[-1] == verdict, result.stderr
    assert report in result.stderr
