"""What a whole-or-nothing page write costs, and how much memory a rewrite takes.

    python bench/page_write_bench.py [--quick] [--compare-modules OLD_MODULES_DIR]

Prints, for a small page (3 KB) and a large one, the time of one rewrite by
the installer's removal operation (read, edit, write whole), and, beside it,
the two ways of writing alone: in place without a sync (what a torn page
came from) and a synced temporary file renamed over the page (the design in
use: tessaro_page.replace, the installer's own whole replace, which tools/page
writes with). Then the peak memory of one rewrite of a
large page as a multiple of its size. With --compare-modules, the same for
another build of the installer (for example the previous one). Figures
only; nothing fails on a figure.
"""
import argparse
import os
import pathlib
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
    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        print(f"{'page':>8}  {'way of writing':<40} {'ms per write':>12}")
        for size in (3 * 1024, large):
            data = page_bytes(size)
            path = folder / "index.html"
            path.write_bytes(data)
            label = f"{len(data) / MB:.1f} MB" if size > MB else f"{len(data) / 1024:.1f} KB"
            print(f"{label:>8}  {'in place, no sync':<40} {timed(lambda: in_place(path, data), repeats) * 1e3:12.2f}")
            print(f"{label:>8}  {'temporary file, synced, renamed':<40} "
                  f"{timed(lambda: page_module.replace(path, data), repeats) * 1e3:12.2f}")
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


if __name__ == "__main__":
    main()
