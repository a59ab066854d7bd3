"""Members by name: properties, methods, keyword arguments, parameterised properties, the default
member (indexing, calling, str(), int()), iteration through _NewEnum, len() through Count, dir(),
and in/out parameters written back."""

import pytest

import automation


@pytest.fixture
def data_set(sqlite_connection):
    ds = sqlite_connection.OpenDataSet("SELECT 1 AS id, 'apple' AS name, 0.5 AS price")
    yield ds
    ds.CloseStmt()


def test_columns_iterate_index_and_count(data_set):
    columns = data_set.Columns
    names = [column.Name for column in columns]
    assert names == ["id", "name", "price"]
    assert len(columns) == columns.Count == 3
    assert columns["NAME"] == columns["name"] == columns[2] == columns("name") == columns.Item("name")
    assert columns[2].Value == "apple" and columns[3].Value == 0.5
    assert [str(c) for c in columns] == names  # a column's default member is its Name
    with pytest.raises(automation.Error) as caught:
        columns[4]
    assert caught.value.scode == 0x800A0009


def test_default_members_as_values(sqlite_connection, data_set, probe):
    assert int(sqlite_connection) == sqlite_connection.ConectionID > 0
    assert str(data_set) == data_set.Name
    probe.Name = "12"
    assert (str(probe), int(probe), float(probe)) == ("12", 12, 12.0)
    assert probe() == "12"  # a call of the object is a call of its default member
    with pytest.raises(ValueError):
        int(data_set.Columns[2])  # its default member, Name, is 'name': no number


def test_dir_lists_the_members_of_the_type_information(sqlite_connection, data_set):
    assert {"ExecDirect", "OpenDataSet", "ConectionID", "DoConnection", "RowSet_Size"} <= set(dir(sqlite_connection))
    assert "QueryInterface" not in dir(sqlite_connection)
    assert set(dir(data_set.Columns[1])) >= {"oParent", "FirstRow", "Value", "Length", "Name", "ColumnDataType"}


def test_properties_methods_and_keyword_arguments(probe):
    probe.Whole = 41
    probe.whole += 1
    assert probe.WHOLE == 42
    assert probe.Scale(2.0, 3, False) == 6.0
    assert probe.Scale(2.0, factor=3, negate=True) == -6.0
    assert probe.Scale(negate=True, factor=2, value=1.5) == -3.0
    assert probe.Describe() == "missing"  # an optional argument left out
    assert probe.Join("-") == "0|"  # the parameter array, empty
    assert probe.Join("-", 1, "two", None) == "3|3:1-8:two-0"
    method = probe.Scale
    assert isinstance(method, automation.Member) and method(1.0, 2, False) == 2.0


def test_parameterised_property(probe):
    probe.Cell[1] = "one"
    probe.Cell[2] = 2.5
    assert probe.Cell(1) == probe.Cell[1] == "one"
    assert probe.Cell[2] == 2.5 and probe.Cell[0] is None


def test_object_properties_by_reference(probe):
    other = automation.Dispatch("DispatchProbe.Probe")
    other.Name = "other"
    probe.Partner = other  # an object goes by reference (propputref)
    assert probe.Partner == other and str(probe.Partner) == "other"
    assert hash(probe.Partner) == hash(other)
    probe.Partner = None
    assert probe.Partner is None


def test_collections_of_the_runtime(probe):
    members = probe.Members
    members.Add("first", "one")
    members.Add(2.5)
    other = automation.Dispatch("DispatchProbe.Probe")  # not the probe itself: that would be a cycle
    members.Add(other, Key="other")
    assert len(members) == 3 and list(members) == ["first", 2.5, other]
    assert members["ONE"] == "first" and members["Other"] == other


# In/out parameters: the result, then each value written back, in parameter order.
def test_in_out_parameters_are_written_back(probe, sqlite_connection):
    assert probe.Append("abc", "de") == (5, "abcde")
    assert probe.Append(suffix="!?", text="x") == (3, "x!?")
    assert probe.Bump(5) == (5, 6)
    assert probe.Bump(amount=7) == (7, 8)
    assert probe.Bump() == 10  # left out: the default goes in, and there is nothing to give back
    assert probe.Bump(automation.Missing) == 10  # left out by position
    assert probe.Describe(automation.Missing) == "missing"
    sql = "CREATE TABLE t (v VARCHAR(10))"
    assert sqlite_connection.ExecDirect(sql) == (True, sql)
    with pytest.raises(automation.Error, match="Appended, then failed"):
        probe.Append("x", "!")


def test_an_object_without_members_of_a_kind_says_so(probe):
    with pytest.raises(TypeError, match="has no len"):
        len(probe)
    with pytest.raises(TypeError, match="not iterable"):
        iter(probe)
    assert bool(probe)  # an object is true whatever it holds
