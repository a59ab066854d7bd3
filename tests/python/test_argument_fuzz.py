"""The conversion of arguments, fuzzed with Hypothesis: any value built from the kinds the value table
names (and subclasses of them, aware datetimes, NaN, lone surrogates, Decimals of any exponent,
nested and shared lists) either comes back through the Probe server's VARIANT property as the
table says, or is refused with a TypeError; nothing else happens (no crash, no other error, no
hang). The examples are derived from a fixed seed, so a run repeats the last one."""

import datetime
import decimal
import math

from hypothesis import HealthCheck, given, settings, strategies as st

import automation

D = decimal.Decimal
INT64 = range(-2**63, 2**63)
MAX96 = 2**96 - 1


class Refused(Exception):
    """The value table has no Automation value for it."""


class OddDecimal(D):
    """A subclass whose as_tuple says anything."""

    def as_tuple(self):
        return ("not", "a", "tuple")


class Text(str):
    pass


class Number(int):
    def __index__(self):
        raise RuntimeError("never asked")


def expected_decimal(value):
    value = D(value)  # the Decimal's own value, whatever a subclass says
    if not value.is_finite():
        raise Refused()
    sign, digits, exponent = value.as_tuple()
    number = int("".join(map(str, digits)))
    if number == 0:
        return D((sign, (0,), min(exponent, 0) if exponent >= -28 else -28))
    zeros = len(digits) - len(str(number).rstrip("0"))
    significant = int(str(number).rstrip("0"))
    e = exponent + zeros
    if e < -28 or e > 29:
        raise Refused()
    whole = significant * 10**max(e, 0)
    if whole > MAX96:
        raise Refused()
    scale = max(-e, 0)
    shown = min(max(-exponent, 0), 28)
    while scale < shown and whole * 10 <= MAX96:
        whole *= 10
        scale += 1
    return D((sign, tuple(int(c) for c in str(whole)), -scale))


def expected(value, known=None):
    """What the value table gives back for value, or Refused. A list met again (a list that
    shares itself) gives the same tuple again, so that the oracle need not expand it."""
    if value is None or value is automation.Null or isinstance(value, bool):
        return value
    if isinstance(value, int):
        if int(value) not in INT64:
            raise Refused()
        return int(value)
    if isinstance(value, float):
        return float(value)
    if isinstance(value, str):
        if any(0xD800 <= ord(c) <= 0xDFFF for c in value):
            raise Refused()
        return str(value)
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    if isinstance(value, datetime.datetime):
        if value.tzinfo is not None:
            raise Refused()
        return value.replace(microsecond=value.microsecond // 1000 * 1000)
    if isinstance(value, datetime.date):
        return datetime.datetime(value.year, value.month, value.day)
    if isinstance(value, D):
        return expected_decimal(value)
    if isinstance(value, (list, tuple)):
        known = {} if known is None else known
        if id(value) not in known:
            known[id(value)] = tuple(expected(item, known) for item in value)
        return known[id(value)]
    raise Refused()


def same(got, want, checked=None):
    if isinstance(want, float) and math.isnan(want):
        return isinstance(got, float) and math.isnan(got)
    if isinstance(want, tuple):
        if not isinstance(got, tuple) or len(got) != len(want):
            return False
        checked = set() if checked is None else checked
        if (id(got), id(want)) in checked:
            return True
        checked.add((id(got), id(want)))
        return all(same(g, w, checked) for g, w in zip(got, want))
    if isinstance(want, D):
        return isinstance(got, D) and got.as_tuple() == want.as_tuple()
    return type(got) is type(want) and got == want


exponents = st.one_of(st.integers(-40, 40), st.integers(-10**18, 10**18))
decimals = st.one_of(
    st.decimals(allow_nan=True, allow_infinity=True),
    st.builds(lambda sign, digits, exponent: D((sign, digits, exponent)), st.integers(0, 1),
              st.lists(st.integers(0, 9), min_size=1, max_size=40).map(tuple), exponents),
    st.builds(OddDecimal, st.decimals(allow_nan=False, allow_infinity=False, places=3)),
)
times = st.datetimes(min_value=datetime.datetime(1, 1, 1), max_value=datetime.datetime(9999, 12, 31, 23, 59, 59))
scalars = st.one_of(
    st.none(), st.just(automation.Null), st.booleans(),
    st.integers(), st.integers(-2**64, 2**64).map(Number),
    st.floats(allow_nan=True, allow_infinity=True),
    st.text(), st.text(st.characters(min_codepoint=0xD800, max_codepoint=0xDFFF), min_size=1), st.text().map(Text),
    st.binary(), st.binary().map(bytearray),
    times.map(lambda t: t.replace(microsecond=t.microsecond // 1000 * 1000)),
    times.map(lambda t: t.replace(tzinfo=datetime.timezone.utc)),
    st.dates(),
    decimals,
)
values = st.recursive(scalars, lambda inner: st.one_of(st.lists(inner, max_size=6), st.tuples(inner, inner)),
                      max_leaves=30)


def shared(depth, leaf):
    """A list that holds itself twice at each level: 2^depth leaves from depth lists."""
    value = [leaf]
    for _ in range(depth):
        value = [value, value]
    return value


@settings(max_examples=400, deadline=None, database=None, derandomize=True,
          suppress_health_check=[HealthCheck.too_slow, HealthCheck.function_scoped_fixture])
@given(st.one_of(values, st.builds(shared, st.one_of(st.integers(0, 10), st.integers(25, 40)), scalars)))
def test_a_value_comes_back_as_the_table_says_or_is_refused(probe, value):
    try:
        want = expected(value)
    except Refused:
        want = Refused
    except RecursionError:  # the oracle's own limit; the binding's is the depth limit below
        return
    try:
        probe.Anything = value
    except TypeError:
        refused = True
    else:
        refused = False
    if want is Refused:
        assert refused, f"{value!r} was accepted"
        return
    if refused:
        # Within the value table, only size and depth limits refuse: 2^24 items or nesting past 32.
        assert too_big(value), f"{value!r} was refused"
        return
    got = probe.Anything
    assert same(got, want), f"{value!r} came back as {got!r}, not {want!r}"


def too_big(value):
    """Whether value's lists and tuples hold more than 2^24 items in all or nest past 32."""
    sizes = {}

    def walk(v, depth):
        if not isinstance(v, (list, tuple)):
            return 0
        if depth > 32:
            return math.inf
        if id(v) not in sizes:
            sizes[id(v)] = len(v) + sum(walk(item, depth + 1) for item in v)
        return sizes[id(v)]

    return walk(value, 0) > 2**24
