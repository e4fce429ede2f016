"""What the strategy module is to the runtime and the host: its bindings and callables."""
import datetime
import inspect
import json
import os
import random
import time
import types

import pytest

import Live_Graph
import Spinwright

LOAD_ORDER = [
    "Spinwright", "time", "random", "os", "json", "datetime", "Live_Graph",
    "read_data_from_file", "process_data", "Tessaro_Dozens_Strategy", "Tessaro_Dozens_Simulator",
    "Tessaro_Dozens_Percentage", "Tessaro_Dozens_Optimal_Base_Unit",
]
CALLABLES = LOAD_ORDER[7:]


def bound_names(module):
    return [name for name in vars(module) if not name.startswith("__")]


def test_names_are_bound_in_load_order(td):
    names = bound_names(td)
    assert names[:9] == LOAD_ORDER[:9]
    assert names == [name for name in LOAD_ORDER if name in names]


def test_modules_bound_are_the_host_and_standard_ones(td):
    assert td.Spinwright is Spinwright and td.Live_Graph is Live_Graph
    assert (td.time, td.random, td.os, td.json) == (time, random, os, json)
    assert td.datetime is datetime.datetime


@pytest.mark.parametrize("name", CALLABLES)
def test_callables_are_builtin_functions_of_the_module(td, name):
    if not hasattr(td, name):
        pytest.skip(f"{name} is not built yet")
    function = getattr(td, name)
    assert isinstance(function, types.BuiltinFunctionType)
    assert (function.__name__, function.__qualname__, function.__module__) == (name, name, "Tessaro_Dozens")
    if name == "process_data":
        assert all(key in function.__doc__ for key in ("td_mode", "td_progression", "td_dynamic", "td_static_pair"))
    assert function.__text_signature__.startswith("($module")


def test_single_argument_callables_are_positional_only(td):
    for function in (td.read_data_from_file, td.process_data):
        (parameter,) = inspect.signature(function).parameters.values()
        assert parameter.kind is inspect.Parameter.POSITIONAL_ONLY


@pytest.mark.parametrize("name, args, kwargs", [
    ("read_data_from_file", (), {"file_path": "form_data.txt"}),
    ("read_data_from_file", (), {}),
    ("read_data_from_file", ("a", "b"), {}),
    ("process_data", (), {"data": {}}),
    ("process_data", ({}, {}), {}),
])
def test_wrong_arguments_raise_type_error_naming_the_callable(td, name, args, kwargs):
    with pytest.raises(TypeError, match=name):
        getattr(td, name)(*args, **kwargs)


def test_standard_modules_are_looked_up_at_each_use(td, monkeypatch, tmp_path):
    class EmptyStat:
        st_size = 0

    fake_os = types.SimpleNamespace(stat=lambda path: EmptyStat())
    monkeypatch.setattr(td, "os", fake_os)
    assert td.read_data_from_file(str(tmp_path / "absent.txt")) is None
    monkeypatch.undo()
    with pytest.raises(FileNotFoundError):
        td.read_data_from_file(str(tmp_path / "absent.txt"))


CALLS_NEEDING_BUILT_INS = [
    ("M.Tessaro_Dozens_Percentage(1, 100, 0, 100)", 100.0, "Please wait while calculating the probability ...\n"),
    ("M.Tessaro_Dozens_Simulator(Decimal(1), 100, 0, 100)", "yes", ""),  # round() on the runtime's numbers
    ("M.read_data_from_file(path)", {"td_mode": "ftw"}, ""),
    ("M.process_data({'td_mode': 'hot', 'td_progression': '1,2'})", ("hot", [1.0, 2.0], True), ""),
]


@pytest.mark.parametrize("code, result, printed", CALLS_NEEDING_BUILT_INS)
@pytest.mark.parametrize("callers_builtins", ["empty", "own print"])
def test_built_in_names_come_from_the_interpreter_not_the_callers_frame(td, tmp_path, capsys, code, result,
                                                                        printed, callers_builtins):
    from decimal import Decimal

    path = tmp_path / "form_data.txt"
    path.write_text('{"td_mode": "ftw"}')
    heard = []
    caller_builtins = {} if callers_builtins == "empty" else {"print": lambda *args: heard.append(args)}
    namespace = {"M": td, "path": str(path), "Decimal": Decimal, "__builtins__": caller_builtins}
    exec("answer = " + code, namespace)
    assert namespace["answer"] == result
    assert capsys.readouterr().out == printed
    assert heard == []


HOST_MODULES = {
    "Spinwright": "def bet_time_closed(casino, table):\n    return True\n",
    "Live_Graph": "class LiveGraph:\n    pass\n",
}


@pytest.mark.parametrize("missing", sorted(HOST_MODULES))
def test_import_fails_without_a_host_module_and_binds_nothing(fresh_python, tmp_path, missing):
    for name, source in HOST_MODULES.items():
        if name != missing:
            (tmp_path / f"{name}.py").write_text(source)
    result = fresh_python(f"""
        import sys
        try:
            import Tessaro_Dozens
        except ModuleNotFoundError as error:
            assert error.name == {missing!r}, error
            assert "Tessaro_Dozens" not in sys.modules
            print("failed as expected")
        """, path=[tmp_path])
    assert result.stdout.strip() == "failed as expected", result.stderr


def test_host_may_import_the_module_while_initialising_itself(fresh_python, tmp_path):
    (tmp_path / "Spinwright.py").write_text(
        "import Tessaro_Dozens\n\n"
        "def bet_time_closed(casino, table):\n    return True\n")
    (tmp_path / "Live_Graph.py").write_text(HOST_MODULES["Live_Graph"])
    result = fresh_python("""
        import Spinwright, Tessaro_Dozens
        assert Tessaro_Dozens.Spinwright is Spinwright
        print("loaded")
        """, path=[tmp_path])
    assert result.stdout.strip() == "loaded", result.stderr
