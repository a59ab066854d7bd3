"""The value table, both ways: through the Probe server's VARIANT property (every kind, exactly),
and through NUVA's placeholders (what `SELECT ? AS v` gives back on SQLite)."""

import datetime
import decimal

import pytest

import automation
from automation import (VT_ARRAY, VT_BOOL, VT_BSTR, VT_CY, VT_DATE, VT_DECIMAL, VT_DISPATCH, VT_EMPTY, VT_ERROR,
                        VT_I1, VT_I2, VT_I4, VT_I8, VT_INT, VT_NULL, VT_R4, VT_R8, VT_UI1, VT_UI2, VT_UI4, VT_UI8,
                        VT_UINT, VT_VARIANT)

D = decimal.Decimal
DT = datetime.datetime

# Python value, the VARTYPE the server receives, the value that comes back.
ROUND_TRIPS = [
    (None, VT_EMPTY, None),
    (automation.Null, VT_NULL, automation.Null),
    (True, VT_BOOL, True),
    (False, VT_BOOL, False),
    (0, VT_I4, 0),
    (2**31 - 1, VT_I4, 2**31 - 1),
    (-2**31, VT_I4, -2**31),
    (2**31, VT_I8, 2**31),
    (-2**31 - 1, VT_I8, -2**31 - 1),
    (2**63 - 1, VT_I8, 2**63 - 1),
    (-2**63, VT_I8, -2**63),
    (1.5, VT_R8, 1.5),
    (-0.1, VT_R8, -0.1),
    ("", VT_BSTR, ""),
    ("plain", VT_BSTR, "plain"),
    ("crème brûlée €", VT_BSTR, "crème brûlée €"),
    ("astral 𝄞 and NUL \0 inside", VT_BSTR, "astral 𝄞 and NUL \0 inside"),
    (DT(2024, 2, 29, 13, 45, 7, 250000), VT_DATE, DT(2024, 2, 29, 13, 45, 7, 250000)),
    (DT(2024, 1, 1, 0, 0, 0, 123456), VT_DATE, DT(2024, 1, 1, 0, 0, 0, 123000)),  # to the millisecond
    (DT(1899, 12, 30), VT_DATE, DT(1899, 12, 30)),
    (DT(1899, 12, 29, 6, 0), VT_DATE, DT(1899, 12, 29, 6, 0)),  # before the epoch: -1.25
    (DT(100, 1, 1), VT_DATE, DT(100, 1, 1)),  # the first day of the platform's range
    (DT(9999, 12, 31, 23, 59, 59, 999000), VT_DATE, DT(9999, 12, 31, 23, 59, 59, 999000)),
    (datetime.date(2024, 1, 2), VT_DATE, DT(2024, 1, 2)),
    (D("-123.4567"), VT_DECIMAL, D("-123.4567")),
    (D("79228162514264337593543950335"), VT_DECIMAL, D("79228162514264337593543950335")),
    (D("0.0000000000000000000000000001"), VT_DECIMAL, D("0.0000000000000000000000000001")),
    (D("1.5E+3"), VT_DECIMAL, D("1500")),
    (b"", VT_ARRAY | VT_UI1, b""),
    (b"\x00\x01\xff", VT_ARRAY | VT_UI1, b"\x00\x01\xff"),
    (bytearray(b"ab"), VT_ARRAY | VT_UI1, b"ab"),
    ([], VT_ARRAY | VT_VARIANT, ()),
    ([1, "a", [2.5, None]], VT_ARRAY | VT_VARIANT, (1, "a", (2.5, None))),
    ((True, automation.Null), VT_ARRAY | VT_VARIANT, (True, automation.Null)),
]


@pytest.mark.parametrize("value, vartype, back", ROUND_TRIPS, ids=lambda v: repr(v)[:40])
def test_value_crosses_both_ways(probe, value, vartype, back):
    probe.Anything = value
    got = probe.Anything
    assert got == back and type(got) is type(back)
    if not vartype & VT_ARRAY:
        assert probe.Describe(value).split(":")[0] == str(vartype)


# Lists of lists of one length are one array of as many dimensions, the outermost list the first;
# any other nesting is an array of arrays. Arrays of any rank come back as nested tuples.
NESTED = [
    ([[1, 2, 3], [4, 5, 6]], "2d", ((1, 2, 3), (4, 5, 6))),
    (((1,), (2,)), "2d", ((1,), (2,))),
    ([[[1, 2], [3, 4]], [[5, 6], [7, 8]], [[9, 10], [11, 12]]], "3d", (((1, 2), (3, 4)), ((5, 6), (7, 8)), ((9, 10), (11, 12)))),
    ([[], []], "2d", ((), ())),
    ([[1, 2], [3]], "1d", ((1, 2), (3,))),
    ([[1, 2], 3], "1d", ((1, 2), 3)),
    ([["a", None], [b"x", [1]]], "2d", (("a", None), (b"x", (1,)))),
]


@pytest.mark.parametrize("value, rank, back", NESTED, ids=lambda v: repr(v)[:40])
def test_nested_lists_cross_as_arrays_of_their_rank(probe, value, rank, back):
    assert probe.Describe(value) == f"{VT_ARRAY | VT_VARIANT}:{rank}"
    probe.Anything = value
    assert probe.Anything == back


def test_object_crosses_as_dispatch(probe):
    other = automation.Dispatch("DispatchProbe.Probe")
    probe.Anything = other
    assert probe.Describe(other) == str(VT_DISPATCH)
    assert probe.Anything == other and probe.Anything != probe


# Every kind a server may send, made with Variant: the Python value it arrives as.
SERVER_KINDS = [
    (VT_I1, -5, -5), (VT_UI1, 255, 255), (VT_I2, -32768, -32768), (VT_UI2, 65535, 65535),
    (VT_I4, 7, 7), (VT_UI4, 2**32 - 1, 2**32 - 1), (VT_I8, -2**63, -2**63), (VT_UI8, 2**64 - 1, 2**64 - 1),
    (VT_INT, -3, -3), (VT_UINT, 3, 3), (VT_R4, 0.5, 0.5), (VT_R8, 0.25, 0.25), (VT_BOOL, 1, True),
    (VT_CY, D("-922337203685477.5808"), D("-922337203685477.5808")), (VT_CY, D("1.25"), D("1.2500")),
    (VT_DECIMAL, 5, D("5")), (VT_BSTR, 12, "12"), (VT_DATE, DT(2020, 5, 6, 7, 8, 9), DT(2020, 5, 6, 7, 8, 9)),
    (VT_ERROR, automation.DISP_E_PARAMNOTFOUND, automation.DISP_E_PARAMNOTFOUND),
]


@pytest.mark.parametrize("vartype, value, back", SERVER_KINDS, ids=lambda v: repr(v)[:30])
def test_every_kind_comes_back_as_python(probe, vartype, value, back):
    sent = automation.Variant(vartype, value)
    assert sent.vartype == vartype
    probe.Anything = sent
    got = probe.Anything
    assert got == back and type(got) is type(back)


# What NUVA's placeholders make of each kind (numbers bare, the rest quoted), read back on SQLite.
PLACEHOLDERS = [
    (5, 5.0), (2**40, 2.0**40), (1.5, 1.5), ("it's", "it's"), ("crème", "crème"), (True, 1.0), (None, 0.0),
    (automation.Null, ""), (DT(2024, 1, 2, 3, 4, 5), "2024-01-02 03:04:05"), (datetime.date(2024, 1, 2), "2024-01-02"),
    (D("12.50"), 12.5), (automation.Variant(VT_CY, D("-1.25")), -1.25), (automation.Variant(VT_I2, 3), 3.0),
]


@pytest.mark.parametrize("value, back", PLACEHOLDERS, ids=lambda v: repr(v)[:30])
def test_placeholder_values(sqlite_connection, value, back):
    ds = sqlite_connection.OpenDataSet("SELECT ? AS v", value)
    try:
        got = ds.Columns["v"].Value
        assert got == back and type(got) is type(back)
    finally:
        ds.CloseStmt()


def test_placeholder_refuses_arrays_of_other_kinds(sqlite_connection):
    with pytest.raises(automation.Error) as caught:
        sqlite_connection.OpenDataSet("SELECT ? AS v", [1, 2])
    assert caught.value.scode == 0x8004000D  # type mismatch, raised again by OpenDataSet


# Values with no Automation form: a TypeError that names the argument.
REFUSED = [
    ({}, "dict has no Automation value"),
    (object(), "object has no Automation value"),
    (2**63, "int does not fit a 64-bit integer"),
    (-2**63 - 1, "int does not fit a 64-bit integer"),
    ("lone \ud800 surrogate", "str holds a lone surrogate"),
    (DT(2024, 1, 1, tzinfo=datetime.timezone.utc), "datetime is aware of its time zone"),
    (D("NaN"), "Decimal is not a finite number"),
    (D("79228162514264337593543950336"), "Decimal has more digits than a DECIMAL's 96 bits hold"),
    (D("1E-29"), "Decimal has more than the 28 decimal places"),
    ([1, {}], "list has an item 1 that has no Automation value"),
]


@pytest.mark.parametrize("value, reason", REFUSED, ids=lambda v: repr(v)[:30])
def test_unconvertible_value_names_the_argument(sqlite_connection, value, reason):
    with pytest.raises(TypeError) as caught:
        sqlite_connection.OpenDataSet("SELECT ? AS a, ? AS b", 1, value)
    assert str(caught.value).startswith(f"OpenDataSet() argument 3: {reason}")


def test_unconvertible_assignment_and_keyword_name_their_place(probe):
    with pytest.raises(TypeError, match=r"^the value given to Anything: set has no Automation value"):
        probe.Anything = {1}
    with pytest.raises(TypeError, match=r"^Scale\(\) argument 'negate': dict has no Automation value"):
        probe.Scale(1.0, 2, negate={})


def test_variant_refuses_what_it_cannot_make():
    with pytest.raises(TypeError):
        automation.Variant(VT_I2, "not a number")
    with pytest.raises(ValueError):
        automation.Variant(VT_ARRAY | VT_I4, [1])
