"""The demo's story through Python on each real driver, and demo/demo.py itself."""

import os
import subprocess
import sys

import pytest

import automation


class Heard:
    def __init__(self):
        self.events = []

    def OnBeforeConnect(self):
        self.events.append("BeforeConnect")


def test_story(connection_text, table_name):
    cn = automation.DispatchWithEvents("NUVA.ODBCConnection", Heard)
    cn.ConnectionStr = connection_text
    assert cn.DoConnection() is True
    assert cn.events == ["BeforeConnect"]
    assert int(cn) == cn.ConectionID != 0
    try:
        cn.ExecDirect(f"CREATE TABLE {table_name} (id INTEGER, name VARCHAR(40), price DOUBLE PRECISION)")
        for n, (name, price) in enumerate([("apple", 0.5), ("pear", 0.75), ("crème brûlée", 4.2)], 1):
            sql = f"INSERT INTO {table_name} (id, name, price) VALUES ({n}, '{name}', {price})"
            assert cn.ExecDirect(sql) == (True, sql)
        ds = cn.OpenDataSet(f"SELECT id, name, price FROM {table_name} WHERE price < ? AND name <> ? ORDER BY id",
                            5, "pear")
        columns = list(ds.Columns)
        rows = []
        while not ds.EOF:
            rows.append(tuple(column.Value for column in columns))
            ds.MoveNext()
        ds.CloseStmt()
        assert [c.Name.lower() for c in columns] == ["id", "name", "price"]
        assert rows == [(1.0, "apple", 0.5), (3.0, "crème brûlée", 4.2)]

        with pytest.raises(automation.Error) as caught:
            cn.ExecDirect(f"SELECT * FROM {table_name}_missing")
        error = caught.value
        assert (error.hresult, error.scode) == (automation.DISP_E_EXCEPTION, 0x80040032)
        assert error.source == "NUVA.ODBCConnection"
        assert error.description.startswith("Error Executing SQL Statement\r\nODBC [State::")
        assert str(error).startswith(
            "Error 0x80040032 from NUVA.ODBCConnection in ExecDirect: Error Executing SQL Statement\nODBC [State::")
    finally:
        cn.ExecDirect(f"DROP TABLE {table_name}")
        assert cn.CloseConnection() is True


def test_demo_script_tells_the_story(tmp_path):
    database = tmp_path / "demo.db"
    run = subprocess.run([sys.executable, os.path.join(os.environ["NUVA_SOURCE_DIR"], "demo", "demo.py"), str(database)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert "Event BeforeConnect heard by the demo's handler" in lines
    assert "  3  | crème brûlée | 4.2   |" in lines
    assert lines.index("Fruit cheaper than 1: 2") + 1 == lines.index("Fruit cheaper than 5: 3")
    assert "  number      0x80040032" in lines
    assert "  source      NUVA.ODBCConnection" in lines
    assert lines[-1] == f"Closed: table fruit with 3 rows in {database}"
