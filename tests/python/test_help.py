"""What help(), __doc__, dir() and constants() show: each member's signature and the help string of
NUVA's type library, and the library's enumerations as constants."""

import pydoc

import pytest

import automation


def rendered(thing):
    return pydoc.render_doc(thing, renderer=pydoc.plaintext)


def test_help_on_an_object_lists_its_members_with_their_help_strings(sqlite_connection):
    text = rendered(sqlite_connection)
    assert "_ODBCConnection, an Automation object" in text
    for line in ("Busy: bool  (read-only property)",
                 "ConnectionStr: str  (property)",
                 "OpenDataSet(sSQL: str, *SQLParams) -> _DataSet",
                 "DoConnection(lUseCnID: int = 0) -> bool",
                 "Runs a statement that returns no rows; True when it ran, an error (0x80040032 with the driver's message) otherwise"):
        assert line in text, line
    with sqlite_connection.OpenDataSet("SELECT 1 AS x") as ds:
        assert "MoveNext() -> None" in rendered(ds) and "EOF: bool  (read-only property)" in rendered(ds)
    assert {"Busy", "OpenDataSet", "ExecDirect", "ConectionID"} <= set(dir(sqlite_connection))


def test_a_member_documents_itself(sqlite_connection, probe):
    assert sqlite_connection.ExecDirect.__doc__ == (
        "ExecDirect(sSQL: str) -> bool\n(in/out: a call that passes it returns (result, sSQL))\n"
        "    Runs a statement that returns no rows; True when it ran, an error (0x80040032 with the driver's message) "
        "otherwise")
    assert probe.Join.__doc__.startswith("Join(separator: str, *parts) -> str")
    assert probe.Cell.__doc__.startswith("Cell[index: int]: object")
    assert "OpenDataSet(sSQL: str, *SQLParams) -> _DataSet" in rendered(sqlite_connection.OpenDataSet)


def test_the_types_keep_their_own_docstrings_and_a_let_go_object_shows_them():
    assert automation.Object.__doc__.startswith("An Automation object, reached late-bound")
    assert automation.Member.__doc__.startswith("A method or a parameterised property")
    with automation.Dispatch("DispatchProbe.Probe") as probe:
        pass
    assert probe.__doc__ == automation.Object.__doc__


def test_an_object_without_type_information_says_so(untyped):
    assert untyped.__doc__.startswith("An Automation object without type information")


def test_constants_of_the_type_library(sqlite_connection):
    for c in (automation.constants(sqlite_connection), automation.constants("NUVA.ODBCConnection")):
        assert (c.SQLVarchar, c.SQLChar, c.SQLSysName, c.SQLTimeStamp) == (12, 1, -9, 11)
        assert c.SQLDataTypes.SQLVarchar == 12 and c.SQLDataTypes(9).name == "SQLDate"
    with sqlite_connection.OpenDataSet("SELECT 'x' AS t") as ds:
        kind = automation.constants(ds).SQLDataTypes(ds.Columns["t"].ColumnDataType)
        assert kind.name in ("SQLVarchar", "SQLChar") or kind == -1
    with pytest.raises(automation.Error) as caught:
        automation.constants("No.Such.Class")
    assert caught.value.hresult == automation.CO_E_CLASSSTRING
    with pytest.raises(TypeError):
        automation.constants(12)
