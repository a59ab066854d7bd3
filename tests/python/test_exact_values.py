"""Values a Double would change, on each real driver: numbers beyond 15 digits come back as
decimal.Decimal, binary columns as bytes, and each passes back through a placeholder unchanged."""

import decimal

import pytest

import automation

D = decimal.Decimal

TYPES = {  # binary and exact numeric column types
    "sqlite": ("BLOB", "BIGINT"),
    "postgresql": ("BYTEA", "NUMERIC(38,10)"),
    "mariadb": ("LONGBLOB", "DECIMAL(38,10)"),
}


@pytest.fixture
def cn(connection_text):
    cn = automation.Dispatch("NUVA.ODBCConnection")
    cn.ConnectionStr = connection_text
    cn.DoConnection()
    yield cn
    cn.CloseConnection()


def run(cn, sql, *values):
    """A statement without a result, run through OpenDataSet's placeholders."""
    with pytest.raises(automation.Error) as caught:
        cn.OpenDataSet(sql, *values)
    assert caught.value.scode == 0x80040027  # no columns


def rows(cn, sql, *values):
    with cn.OpenDataSet(sql, *values) as ds:
        out = []
        while not ds.EOF:
            out.append(tuple(c.Value for c in ds.Columns))
            ds.MoveNext()
        return out


def test_a_value_read_passes_back_unchanged(cn, driver, table_name):
    binary, numeric = TYPES[driver]
    cn.ExecDirect(f"CREATE TABLE {table_name} (id INTEGER, b {binary}, n {numeric})")
    try:
        data = bytes(range(256)) + b"'\\\0?"
        # SQLite's integers hold 64 bits; the others' decimals 10 places.
        number = D("9007199254740993") if driver == "sqlite" else D("-12345678.123456789")
        neighbour = number + 1
        run(cn, f"INSERT INTO {table_name} VALUES (?, ?, ?), (?, ?, ?), (?, ?, ?)",
            1, data, number, 2, data[:-1] + b"!", neighbour, 3, b"", D("1.5"))
        read = rows(cn, f"SELECT b, n FROM {table_name} ORDER BY id")
        assert read == [(data, number), (data[:-1] + b"!", neighbour), (b"", 1.5)]
        assert [type(n) for _, n in read] == [D, D, float]
        for i, (b, n) in enumerate(read, start=1):
            assert rows(cn, f"SELECT id FROM {table_name} WHERE b = ? AND n = ?", b, n) == [(float(i),)]
        # A number's text beyond 15 digits is written with every digit too.
        assert rows(cn, f"SELECT id FROM {table_name} WHERE n = ?", str(number)) == [(1.0,)]
    finally:
        cn.ExecDirect(f"DROP TABLE {table_name}")


def test_bytes_have_no_form_inside_a_literal(cn):
    with pytest.raises(automation.Error) as caught:
        cn.OpenDataSet("SELECT '?' AS v", b"x")
    assert caught.value.scode == 0x80040005
