"""The module in any interpreter: its state and types belong to each import (multi-phase
initialisation, heap types), so it imports into a subinterpreter, and a module that sys.modules
forgot is collected with its types once its objects are gone."""

import subprocess
import sys
import textwrap

import pytest


def run(script):
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    return out.stdout.splitlines()


def test_a_module_that_was_forgotten_is_collected_with_its_types():
    lines = run(
        """
        import gc, sys, weakref

        def use_and_forget():
            import automation
            probe = automation.DispatchWithEvents("DispatchProbe.Probe", type("Handler", (), {"OnPing": lambda s, v, n: n}))
            try:
                probe.Fail(-2147221436, "x")
            except automation.Error:
                pass
            assert probe.Scale(1.0, 2, False) == 2.0
            refs = weakref.ref(sys.modules["automation._automation"]), weakref.ref(automation.Object), weakref.ref(automation.Error)
            for name in [n for n in sys.modules if n == "automation" or n.startswith("automation.")]:
                del sys.modules[name]
            return refs

        first = use_and_forget()
        second = use_and_forget()
        gc.collect()  # the package goes, and with it the values it made (automation.Missing)...
        gc.collect()  # ...then the extension module, its types and its state
        print([r() is None for r in first + second])
        import automation
        print(automation.Dispatch("DispatchProbe.Probe").Scale(2.0, 3, False))
        """
    )
    assert lines == ["[True, True, True, True, True, True]", "6.0"]


SUBINTERPRETER = """
import automation, decimal
probe = automation.Dispatch("DispatchProbe.Probe")
probe.Anything = [decimal.Decimal("1.5"), automation.Null]
assert probe.Anything == (decimal.Decimal("1.5"), automation.Null), probe.Anything
try:
    probe.Fail(-2147221436, "in a subinterpreter")
except automation.Error as e:
    assert e.args[2][2] == "in a subinterpreter"
assert probe.Scale(1.0, 4, False) == 4.0
"""


def test_the_module_imports_into_a_subinterpreter():
    pytest.importorskip("_testcapi")
    lines = run(
        f"""
        import _testcapi, automation
        main = automation.Dispatch("DispatchProbe.Probe")
        print(_testcapi.run_in_subinterp({SUBINTERPRETER!r}), main.Scale(1.0, 2, False))
        print(_testcapi.run_in_subinterp({SUBINTERPRETER!r}), type(main) is automation.Object)
        """
    )
    assert lines == ["0 2.0", "0 True"]
