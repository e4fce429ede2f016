"""docs/host-interface.md against the stand-in host and the strategy: the
same host operations with the same arguments, both ways, and every one of
them called by the strategy."""
import inspect
import re

import Live_Graph
import Spinwright

from testpaths import ROOT

DOCUMENT = ROOT / "docs" / "host-interface.md"
HOST_MODULES = ("Spinwright", "Live_Graph")
# A table row that opens with an operation: | `name(arg, arg, *, keyword)` |
OPERATION_ROW = re.compile(r"^\| `(?P<name>[\w.]+)\((?P<arguments>[^)]*)\)` \|", re.MULTILINE)


def documented():
    """{(module, operation): argument names} from each host module's section."""
    sections = re.split(r"^### ", DOCUMENT.read_text(encoding="utf-8"), flags=re.MULTILINE)[1:]
    operations = {}
    for section in sections:
        module = section.split("\n", 1)[0].strip()
        assert module in HOST_MODULES, f"section {module!r} is not a host module"
        for row in OPERATION_ROW.finditer(section):
            names = [name.strip() for name in row["arguments"].split(",")]
            operations[module, row["name"]] = [name for name in names if name not in ("", "*")]
    return operations


def implemented():
    """{(module, operation): argument names} of the stand-in's functions, its
    window class and the class's methods (as Class.method)."""
    operations = {}
    for module in (Spinwright, Live_Graph):
        for name, value in vars(module).items():
            if name.startswith("_") or getattr(value, "__module__", None) != module.__name__:
                continue
            operations[module.__name__, name] = list(inspect.signature(value).parameters)
            if inspect.isclass(value):
                for method_name, method in vars(value).items():
                    if inspect.isfunction(method) and not method_name.startswith("_"):
                        parameters = list(inspect.signature(method).parameters)[1:]  # self
                        operations[module.__name__, f"{name}.{method_name}"] = parameters
    return operations


def test_every_operation_of_the_stand_in_is_documented():
    assert sorted(implemented().keys() - documented().keys()) == []


def test_the_stand_in_implements_every_documented_operation_with_its_arguments():
    stand_in, document = implemented(), documented()
    assert sorted(document.keys() - stand_in.keys()) == []
    assert {op: document[op] for op in stand_in} == stand_in


def test_the_strategy_calls_every_documented_operation_and_no_other(td, host, clock):
    # History at start-up, a light wait, the statistics window, an "Old way"
    # bet that loses, a planned bet with a press of the double that wins, then
    # wins to the goal; then a search, which asks for the base units.
    host.script("result_check", *[30] * 13, 20, 5, 30, 30, 30)
    host.script("is_light", True)
    host.script("optimize_bet_placement", "Old way", "plan", ([1], [1]))
    td.Tessaro_Dozens_Strategy("Casino9", "T-1", "USD", 1, 100, 3, 100, ["hot", [1]], "p@example.com", "v2", True)
    host.always("get_base_units", [1])
    td.Tessaro_Dozens_Optimal_Base_Unit("Casino9", "T-1", "USD", 100, 3, 100)
    called = {name for name in host.names() if not name.startswith("time.")}  # the virtual clock's own
    assert sorted({name for _, name in documented()} ^ called) == []
