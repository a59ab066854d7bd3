"""Arguments built to hurt the conversion: a Decimal whose exponent would make a loop run for
years, Decimal subclasses that lie in as_tuple (or empty the list being converted), and lists that
share themselves into billions of VARIANTs or gigabytes of text. Each runs in a child process, so
that a crash, a hang or a runaway allocation fails the case instead of the run."""

import os
import subprocess
import sys
import textwrap

import pytest

PRELUDE = textwrap.dedent(
    """
    import decimal
    import automation
    D = decimal.Decimal
    probe = automation.Dispatch("DispatchProbe.Probe")

    def back(value):
        probe.Anything = value
        return probe.Anything

    def refusal(value):
        try:
            probe.Anything = value
        except TypeError as e:
            return str(e)
        return "accepted"
    """
)

# The child's script (after the prelude), and the lines it must print.
CASES = {
    "zero with a huge exponent is zero": (
        "print(repr(back(D('0E+10000000000'))), repr(back(D('-0E-999999999999999999'))))",
        ["Decimal('0') Decimal('-0E-28')"],
    ),
    "a huge exponent is refused at once": (
        "print(refusal(D('1E+999999999999999999')))\nprint(refusal(D('7E-999999999999999999')))",
        ["the value given to Anything: Decimal is too large for a DECIMAL",
         "the value given to Anything: Decimal has more than the 28 decimal places a DECIMAL holds"],
    ),
    "trailing zeros give way to fit": (
        # 30 digits, 2 places: without its last zero it fits 96 bits.
        "print(repr(back(D('7922816251426433759354395033.50'))), repr(back(D('1' + '0' * 40 + 'E-40'))))",
        ["Decimal('7922816251426433759354395033.5') Decimal('1.0000000000000000000000000000')"],
    ),
    "a subclass's as_tuple does not decide its value": (
        textwrap.dedent(
            """
            class Liar(D):
                def as_tuple(self):
                    return self.lie
            for lie in (None, 7, (), ("x", "y", "z"), (0, (1, "2"), 0), (0, (99,), 0), (0, (1,), 10**40)):
                value = Liar("12.5")
                value.lie = lie
                print(repr(back(value)))
            """
        ),
        ["Decimal('12.5')"] * 7,
    ),
    "code that would empty the list runs no more": (
        textwrap.dedent(
            """
            items = []
            class Emptier(D):
                def as_tuple(self):
                    items.clear()
                    return super().as_tuple()
            items.extend([Emptier("1.5"), "text", 2, [Emptier("2.5")]])
            print(back(items))
            """
        ),
        ["(Decimal('1.5'), 'text', 2, (Decimal('2.5'),))"],
    ),
    "a list that shares itself is refused before it is made": (
        textwrap.dedent(
            """
            a = [1]
            for _ in range(32):
                a = [a, a]
            print(refusal(a))
            b = ["x" * 2**20] * 4096   # 4 Mi characters shared 4,096 times: 8 GiB of UTF-16
            print(refusal(b))
            print(len(back([["y" * 2**10] * 1000] * 10)))   # 20 MB in all is fine
            """
        ),
        ["the value given to Anything: list holds more than the 16777216 items one argument may have in its "
         "lists and tuples",
         "the value given to Anything: list holds more than the 1024 MiB of text and bytes one argument may have "
         "in its lists and tuples",
         "10"],
    ),
    "a list nested in itself ends at the depth limit": (
        "a = []\na.append(a)\nprint(refusal(a).endswith(' that is nested too deeply'))",
        ["True"],
    ),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_hostile_argument(case, registry):
    script, expected = CASES[case]
    run = subprocess.run([sys.executable, "-c", PRELUDE + script], capture_output=True, text=True, timeout=120,
                         env=dict(os.environ, AUTOMATION_REGISTRY=registry))
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == expected
