"""Members that take no argument are called through the dual interface's vtable instead of
IDispatch::Invoke. A script must not tell the two apart: each read here is made both ways and
must give the same value of the same type, or the same error."""

import pytest

import automation
from automation import _automation

from test_values import ROUND_TRIPS


def outcome(read):
    try:
        value = read()
    except automation.Error as e:
        return ("error", e.hresult, e.scode, e.source, e.description, e.argerr, e.member, str(e))
    return ("value", type(value), value)


def both_ways(read):
    """What read() gives through the vtable, then through Invoke."""
    previous = _automation._set_direct_calls(True)
    try:
        direct = outcome(read)
        _automation._set_direct_calls(False)
        return direct, outcome(read)
    finally:
        _automation._set_direct_calls(previous)


@pytest.mark.parametrize("value", [v for v, _, _ in ROUND_TRIPS], ids=lambda v: repr(v)[:40])
def test_a_variant_result_is_the_same(probe, value):
    probe.Anything = value
    direct, invoked = both_ways(lambda: probe.Anything)
    assert direct == invoked


PROBE_READS = [
    ("Name", "a name with ü and 𝄞"), ("Flag", True), ("Flag", False), ("Small", -32768), ("Whole", 2**31 - 1),
    ("Real", -0.25), ("Colour", 2), ("Partner", None),
]


@pytest.mark.parametrize("name, value", PROBE_READS, ids=[f"{n}={v!r}" for n, v in PROBE_READS])
def test_each_kind_of_result_is_the_same(probe, name, value):
    setattr(probe, name, value)
    direct, invoked = both_ways(lambda: getattr(probe, name))
    assert direct == invoked == ("value", type(value), value)


def test_a_scan_reads_the_same_rows(sqlite_connection):
    sqlite_connection.ExecDirect("CREATE TABLE t (n INTEGER, r REAL, s VARCHAR(20))")
    sqlite_connection.ExecDirect("INSERT INTO t VALUES (1, 0.5, 'one'), (NULL, -2.25, 'zwölf'), (3, NULL, NULL)")

    def scan():
        ds = sqlite_connection.OpenDataSet("SELECT n, r, s FROM t ORDER BY rowid")
        columns = list(ds.Columns)
        rows = [tuple((c.Name, c.Length, c.FirstRow) for c in columns)]
        while not ds.EOF:
            rows.append(tuple(c.Value for c in columns))
            ds.MoveNext()
        rows.append((ds.EOF, ds.Name, sqlite_connection.Busy, [c.Value for c in columns]))
        ds.CloseStmt()
        return rows

    direct, invoked = both_ways(scan)
    assert direct == invoked and direct[0] == "value"
    assert direct[2][1:4] == [(1.0, 0.5, "one"), (0.0, -2.25, "zwölf"), (3.0, 0.0, "")]


CLOSED_SET = [
    lambda ds: ds.EOF,
    lambda ds: ds.MoveNext(),
    lambda ds: ds.MovePrev(),
    lambda ds: ds.MoveFirst(),
]


@pytest.mark.parametrize("read", CLOSED_SET, ids=["EOF", "MoveNext", "MovePrev", "MoveFirst"])
def test_an_error_is_the_same(sqlite_connection, read):
    ds = sqlite_connection.OpenDataSet("SELECT 1 AS v")
    ds.CloseStmt()
    direct, invoked = both_ways(lambda: read(ds))
    assert direct == invoked
    assert direct[:5] == ("error", automation.DISP_E_EXCEPTION, 0x80040028, "NUVA.DataSet",
                          "Object already discarded!!")


def test_connection_settings_read_the_same(sqlite_connection):
    for name in ("ConectionID", "Busy", "RowSet_Size", "WorkStationID", "TimeOut", "ConnectionStr", "Server", "DSN"):
        direct, invoked = both_ways(lambda: getattr(sqlite_connection, name))
        assert direct == invoked and direct[0] == "value", name
