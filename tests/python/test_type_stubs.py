"""The modules' type stubs against the built modules (mypy's stubtest), and
the programs that call the modules type-checked against those stubs."""
import ast
import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

from testpaths import FIXTURES_DIR, MODULES_DIR, ROOT, STANDIN_DIR

STUBBED_MODULES = ["Tessaro_Dozens", "Add_strategy_Tessaro_Dozens", "tessaro_odds", "tessaro_page"]
STUB_DIRS = [ROOT / "src" / "strategy", ROOT / "src" / "installer", ROOT / "src" / "odds"]


def checker_environment():
    """The stubs from the source tree, the modules from the build."""
    return dict(os.environ, MYPYPATH=os.pathsep.join(map(str, [*STUB_DIRS, STANDIN_DIR, ROOT / "tools"])),
                PYTHONPATH=os.pathsep.join(map(str, [MODULES_DIR, STANDIN_DIR])))


def snapshot(folder):
    return {path.name: path.read_bytes() for path in folder.iterdir()}


def test_stubs_match_the_built_modules(tmp_path):
    # Importing the installer is an install run: it gets a copy of the page.
    page = tmp_path / "page"
    shutil.copytree(FIXTURES_DIR / "host_page", page)
    checkout_page = snapshot(FIXTURES_DIR / "host_page")
    code = textwrap.dedent(f"""
        import sys
        sys._MEIPASS = {str(page)!r}
        from mypy.stubtest import main
        sys.exit(main())
    """)
    result = subprocess.run([sys.executable, "-c", code, *STUBBED_MODULES], capture_output=True, text=True,
                            env=checker_environment(), cwd=tmp_path, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "toggleTessaroDozensOptions" in (page / "scripts.js").read_text(encoding="utf-8")
    assert snapshot(FIXTURES_DIR / "host_page") == checkout_page


def test_host_program_and_dry_run_type_check_against_the_stubs(tmp_path):
    result = subprocess.run([sys.executable, "-m", "mypy", "--cache-dir", str(tmp_path / "cache")],
                            capture_output=True, text=True, env=checker_environment(), cwd=ROOT, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr


# --- the functions' own signatures and texts against the stubs ------------------

def stub_parameters(function: ast.FunctionDef):
    """[(name, kind, has a default)] as the stub declares them."""
    a = function.args
    positional = ([(p.arg, "POSITIONAL_ONLY") for p in a.posonlyargs]
                  + [(p.arg, "POSITIONAL_OR_KEYWORD") for p in a.args])
    defaults = [False] * (len(positional) - len(a.defaults)) + [True] * len(a.defaults)
    parameters = [(name, kind, default) for (name, kind), default in zip(positional, defaults)]
    if a.vararg:
        parameters.append((a.vararg.arg, "VAR_POSITIONAL", False))
    parameters += [(p.arg, "KEYWORD_ONLY", d is not None) for p, d in zip(a.kwonlyargs, a.kw_defaults)]
    if a.kwarg:
        parameters.append((a.kwarg.arg, "VAR_KEYWORD", False))
    return parameters


def stub_functions(module):
    stub = next(folder / f"{module}.pyi" for folder in STUB_DIRS if (folder / f"{module}.pyi").exists())
    tree = ast.parse(stub.read_text(encoding="utf-8"))
    return {node.name: stub_parameters(node) for node in tree.body
            if isinstance(node, ast.FunctionDef) and not node.name.startswith("_")}


# Run in a fresh interpreter: importing the installer is an install run (here
# into an empty folder, where it only prints its four failures).
DESCRIBE_FUNCTIONS = """
    import inspect, json, pydoc, sys, types
    sys._MEIPASS = sys.argv[1]
    described = {}
    for name in sys.argv[2:]:
        module = __import__(name)
        functions = {n: f for n, f in vars(module).items() if isinstance(f, types.BuiltinFunctionType)}
        described[name] = {
            "help": pydoc.render_doc(module, renderer=pydoc.plaintext),
            "functions": {n: {"doc": f.__doc__, "signature": str(inspect.signature(f)),
                              "parameters": [(p.name, p.kind.name, p.default is not p.empty)
                                             for p in inspect.signature(f).parameters.values()]}
                          for n, f in functions.items()},
        }
    print(json.dumps(described))
"""


@pytest.fixture(scope="module")
def described_functions(tmp_path_factory):
    code = textwrap.dedent(DESCRIBE_FUNCTIONS)
    result = subprocess.run([sys.executable, "-c", code, str(tmp_path_factory.mktemp("no_page")), *STUBBED_MODULES],
                            capture_output=True, text=True, env=checker_environment(), timeout=120)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout.splitlines()[-1])


@pytest.mark.parametrize("module", STUBBED_MODULES)
def test_every_function_has_the_signature_of_its_stub(described_functions, module):
    functions = described_functions[module]["functions"]
    declared = stub_functions(module)
    assert sorted(functions) == sorted(declared)
    for name, described in functions.items():
        assert [tuple(p) for p in described["parameters"]] == declared[name], name


@pytest.mark.parametrize("module", STUBBED_MODULES)
def test_help_shows_each_function_with_its_signature_and_a_text(described_functions, module):
    described = described_functions[module]
    for name, function in described["functions"].items():
        assert function["doc"] and function["doc"].strip(), name
        assert f"{name}{function['signature']}\n" in described["help"], name


def test_the_stubs_take_what_the_modules_take_and_refuse_the_rest(tmp_path):
    result = subprocess.run([sys.executable, "-m", "mypy", "--cache-dir", str(tmp_path / "cache"),
                             "--warn-unused-ignores", "--no-error-summary",
                             str(FIXTURES_DIR / "typed_host_calls.py")],
                            capture_output=True, text=True, env=checker_environment(), cwd=tmp_path, timeout=300)
    assert (result.returncode, result.stdout + result.stderr) == (0, "")
