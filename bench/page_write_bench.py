"""What a whole-or-nothing page write costs, how much memory a rewrite takes,
and how soon Ctrl-C ends a start's wait for the page's lock.

    python bench/page_write_bench.py [--quick] [--compare-modules OLD_MODULES_DIR]

Prints, for a small page (3 KB) and a large one, the time of one rewrite by
the installer's removal operation (read, edit, write whole), and, beside it,
the two ways of writing alone: in place without a sync (what a torn page
came from) and a synced temporary file renamed over the page, the design in
use: tessaro_page.replace, the installer's own whole replace with its checks,
which tools/page writes with, and for a page over the 64 MB a page may have,
the same step without the size check (the bench module page_replace_floor).
Then the peak memory of one rewrite of a large page as a multiple of its
size, and the time from SIGINT to KeyboardInterrupt in a start waiting for a
lock that another process holds. With --compare-modules, the same for
another build of the installer (for example the previous one). The modules
come from TESSARO_MODULES_DIR, else build/modules, the bench module from the
bench_modules folder beside it. Figures only; nothing fails on a figure.
"""
import argparse
import importlib.util
import os
import pathlib
import signal
import statistics
import subprocess
import sys
import tempfile
import textwrap
import time

from tessaro_tools.page.files import load as load_page_module

ROOT = pathlib.Path(__file__).resolve().parent.parent
MB = 1024 * 1024
LINE = b"        <div class=\"row\"><span>some host markup of a settings page</span></div>\n"


def page_bytes(size):
    return LINE * max(1, size // len(LINE))


def in_place(path, data):
    with open(path, "r+b", buffering=0) as file:
        file.write(data)
        file.truncate(len(data))


def timed(action, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


REWRITE = """
    import contextlib, io, resource, sys, time
    sys._MEIPASS = {empty!r}
    with contextlib.redirect_stdout(io.StringIO()):
        import Add_strategy_Tessaro_Dozens as m
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    times = []
    for _ in range({repeats}):
        start = time.perf_counter()
        m.delete_blocks_from_js_file({path!r}, ["never in the page"])
        times.append(time.perf_counter() - start)
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(sorted(times)[len(times) // 2], (after - before) * 1024)
"""


def module_rewrite(modules, path, repeats):
    """Median seconds of one rewrite, and the peak memory it added."""
    with tempfile.TemporaryDirectory() as empty:
        code = textwrap.dedent(REWRITE.format(empty=empty, path=str(path), repeats=repeats))
        result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                                env=dict(os.environ, PYTHONPATH=str(modules)))
    seconds, grown = result.stdout.split()
    return float(seconds), int(grown)


def load_bench_module(folder, name):
    (path,) = folder.glob(f"{name}.*")
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


HOLD_THE_LOCK = """
    import fcntl, time
    with open({lock!r}, "w") as lock:
        fcntl.lockf(lock, fcntl.LOCK_EX)
        print("held", flush=True)
        time.sleep(3600)
"""
WAIT_FOR_THE_LOCK = """
    import contextlib, io, signal, sys, time
    signal.signal(signal.SIGINT, signal.default_int_handler)
    sys._MEIPASS = {folder!r}
    print("waiting", flush=True)
    try:
        import Add_strategy_Tessaro_Dozens
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
"""


def interrupt_latency(modules, folder, repeats):
    """Median seconds from SIGINT to KeyboardInterrupt in a start that waits
    for the page's lock (POSIX)."""
    def child(code, **format):
        return subprocess.Popen([sys.executable, "-c", textwrap.dedent(code.format(**format))], text=True,
                                stdout=subprocess.PIPE, env=dict(os.environ, PYTHONPATH=str(modules)))
    holder = child(HOLD_THE_LOCK, lock=str(folder / "index.html.lock"))
    latencies = []
    try:
        assert holder.stdout.readline() == "held\n"
        for _ in range(repeats):
            waiter = child(WAIT_FOR_THE_LOCK, folder=str(folder))
            assert waiter.stdout.readline() == "waiting\n"
            time.sleep(0.3)
            sent = time.monotonic()
            waiter.send_signal(signal.SIGINT)
            # A build whose wait does not end prints the install run's lines first.
            line = next(line for line in waiter.stdout if line.startswith("interrupted "))
            latencies.append(float(line.split()[1]) - sent)
            waiter.wait()
    finally:
        holder.kill()
        holder.wait()
    return statistics.median(latencies)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--compare-modules", type=pathlib.Path)
    args = parser.parse_args()
    modules = pathlib.Path(os.environ.get("TESSARO_MODULES_DIR", ROOT / "build" / "modules"))
    builds = {"this build": modules}
    if args.compare_modules:
        builds["compared build"] = args.compare_modules
    large = 16 * MB if args.quick else 100 * MB
    in_limit = 16 * MB if args.quick else 60 * MB  # the installer refuses pages over 64 MB
    repeats = 3 if args.quick else 7

    page_module = load_page_module(modules)
    unlimited = load_bench_module(modules.parent / "bench_modules", "page_replace_floor")
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        print(f"{'page':>8}  {'way of writing':<40} {'ms per write':>12}")
        for size in (3 * 1024, large):
            data = page_bytes(size)
            path = folder / "index.html"
            path.write_bytes(data)
            label = f"{len(data) / MB:.1f} MB" if size > MB else f"{len(data) / 1024:.1f} KB"
            print(f"{label:>8}  {'in place, no sync':<40} {timed(lambda: in_place(path, data), repeats) * 1e3:12.2f}")
            replace, way = page_module.replace, "temporary file, synced, renamed"
            if len(data) > in_limit:
                replace, way = unlimited.replace, "the same, without the size check"
            print(f"{label:>8}  {way:<40} {timed(lambda: replace(path, data), repeats) * 1e3:12.2f}")
            if size <= in_limit:
                for name, where in builds.items():
                    seconds, _ = module_rewrite(where, path, repeats)
                    print(f"{label:>8}  {'removal operation, ' + name:<40} {seconds * 1e3:12.2f}")

        path = folder / "index.html"
        path.write_bytes(page_bytes(in_limit))
        print(f"\npeak memory of one rewrite of a {path.stat().st_size / MB:.0f} MB page by the removal operation:")
        for name, where in builds.items():
            _, grown = module_rewrite(where, path, 1)
            print(f"  {name:<16} {grown / MB:8.0f} MB, {grown / path.stat().st_size:.1f} times the page")

        if sys.platform != "win32":
            print("\nCtrl-C during a start's wait for the page's lock, to KeyboardInterrupt:")
            for name, where in builds.items():
                # A build whose wait does not end takes the whole 10 s each time.
                latency = interrupt_latency(where, folder, 1 if args.quick else 3)
                print(f"  {name:<16} {latency * 1e3:8.1f} ms")


if __name__ == "__main__":
    main()
