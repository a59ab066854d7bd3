"""Failures as Python exceptions: automation.Error with the number, source and description; the
bad uses of an object (an unknown member, a wrong argument count, a value without an Automation
form) each a clear exception, never a crash."""

import pytest

import automation


def raised(call, *args, **kwargs):
    with pytest.raises(automation.Error) as caught:
        call(*args, **kwargs)
    return caught.value


def test_a_server_error_carries_its_number_source_and_description(probe):
    e = raised(probe.Fail, -2147221436, "Something went wrong\r\nsecond line")  # 0x80040044
    assert (e.hresult, e.scode, e.source, e.member) == (automation.DISP_E_EXCEPTION, 0x80040044,
                                                        "DispatchProbe.Probe", "Fail")
    assert e.description == "Something went wrong\r\nsecond line"
    assert e.argerr is None
    assert str(e) == "Error 0x80040044 from DispatchProbe.Probe in Fail: Something went wrong\nsecond line"
    assert isinstance(e, Exception)


def test_a_platform_error_keeps_the_platform_text(probe):
    e = raised(probe.Cell, 7)
    assert e.scode == 0x800A0009
    assert e.description == "Subscript out of range"


# Bare HRESULTs: the system's text, the member, and the argument where Invoke names one.
BARE = [
    (lambda p: p.Scale(1.0, 2, True, 4), automation.DISP_E_BADPARAMCOUNT, None,
     "Error 0x8002000E in Scale: Invalid number of parameters."),
    (lambda p: p.Scale(1.0), automation.DISP_E_PARAMNOTOPTIONAL, None,
     "Error 0x8002000F in Scale: Parameter not optional."),
    (lambda p: p.Scale("x", 2, True), automation.DISP_E_TYPEMISMATCH, 1,
     "Error 0x80020005 in Scale (argument 1): Type mismatch."),
    (lambda p: p.Scale(1.0, 2, negate="maybe"), automation.DISP_E_TYPEMISMATCH, 3,
     "Error 0x80020005 in Scale (argument 3): Type mismatch."),
    (lambda p: p.Scale(1.0, 100000, True), automation.DISP_E_OVERFLOW, 2,
     "Error 0x8002000A in Scale (argument 2): Out of present range."),
]


@pytest.mark.parametrize("call, hresult, argerr, text", BARE, ids=[b[3][:30] for b in BARE])
def test_a_refused_call_names_the_member_and_argument(probe, call, hresult, argerr, text):
    e = raised(call, probe)
    assert (e.hresult, e.scode, e.argerr, e.source, e.description) == (hresult, hresult, argerr, None, None)
    assert str(e) == text


def test_an_unknown_member_is_an_attribute_error_naming_it(probe, sqlite_connection):
    with pytest.raises(AttributeError, match=r"'_Probe' object has no attribute 'Nothing'"):
        probe.Nothing
    with pytest.raises(AttributeError, match=r"'_ODBCConnection' object has no attribute 'ConnectionID'"):
        sqlite_connection.ConnectionID  # the member has a single n: ConectionID
    with pytest.raises(AttributeError, match="Nothing"):
        probe.Nothing = 1
    assert not hasattr(probe, "Nothing")
    assert sqlite_connection.conectionid == sqlite_connection.ConectionID  # names match in any case


def test_an_unknown_keyword_is_a_type_error(probe):
    with pytest.raises(TypeError, match=r"Scale\(\) got an unexpected keyword argument 'sign'"):
        probe.Scale(1.0, 2, sign=True)


def test_creating_what_is_not_registered(probe):
    e = raised(automation.Dispatch, "No.Such.Class")
    assert e.hresult == automation.CO_E_CLASSSTRING
    assert str(e) == "Error 0x800401F3 in Dispatch('No.Such.Class'): Invalid class string"
    e = raised(automation.Dispatch, "{00000000-1111-2222-3333-444444444444}")
    assert e.hresult == automation.REGDB_E_CLASSNOTREG
    with pytest.raises(TypeError):
        automation.Dispatch(42)


def test_errors_made_by_scripts():
    e = automation.Error(-2147467259, "it failed", "My.Source")
    assert (e.hresult, e.scode, e.description, e.source) == (0x80004005, 0x80004005, "it failed", "My.Source")
    assert str(e) == "Error 0x80004005 from My.Source: it failed"
    assert str(automation.Error(automation.E_NOINTERFACE)) == "Error 0x80004002: No such interface supported"


# args as the Windows COM client's com_error gives them: (hresult, strerror, excepinfo, argerror),
# numbers signed; excepinfo (wCode, source, description, helpFile, helpContext, scode) or None.
def test_args_unpack_as_com_error_does(probe):
    hresult, strerror, excepinfo, argerr = raised(probe.Fail, -2147221436, "Went wrong\r\nsecond line").args
    assert (hresult, strerror, argerr) == (-2147352567, "Exception occurred.", None)  # DISP_E_EXCEPTION
    assert excepinfo == (0, "DispatchProbe.Probe", "Went wrong\r\nsecond line", None, 0, -2147221436)
    e = raised(lambda: probe.Cell[7])  # a platform error
    assert e.args[:2] == (-2147352567, "Exception occurred.")
    assert e.args[2][1:3] == ("DispatchProbe.Probe", "Subscript out of range") and e.args[2][5] == -2146828279
    # A bare HRESULT has no excepinfo; argerr is the argument's position.
    assert raised(probe.Scale, "x", 2, True).args == (-2147352571, "Type mismatch.", None, 1)
    assert raised(automation.Dispatch, "No.Such.Class").args == (-2147221005, "Invalid class string", None, None)


def test_nuva_errors_carry_their_description_with_its_line_breaks(sqlite_connection):
    e = raised(sqlite_connection.ExecDirect, "SELECT * FROM no_such_table")
    hresult, _, (code, source, description, helpfile, context, scode), _ = e.args
    assert (hresult, code, source, helpfile, context, scode) == (-2147352567, 0, "NUVA.ODBCConnection", None, 0,
                                                                  0x80040032 - 2**32)
    assert description.startswith("Error Executing SQL Statement\r\nODBC [State::") and description == e.description
    # A member called through the vtable fails as Invoke would report it.
    ds = sqlite_connection.OpenDataSet("SELECT 1 AS x")
    ds.CloseStmt()
    e = raised(ds.MoveNext)
    assert e.args[0] == -2147352567 and e.args[2][1] == "NUVA.DataSet" and e.args[2][5] == e.scode - 2**32


def test_errors_made_in_either_form():
    e = automation.Error(-2147352567, "Exception occurred.", (0, "My.Source", "went wrong", None, 0, -2147467259), 2)
    assert (e.hresult, e.scode, e.source, e.description, e.argerr) == (0x80020009, 0x80004005, "My.Source",
                                                                      "went wrong", 2)
    assert e.args == (-2147352567, "Exception occurred.", (0, "My.Source", "went wrong", None, 0, -2147467259), 2)
    # A server that gives only the 16-bit code gets the interface facility's number.
    assert automation.Error(-2147352567, None, (0x44, "S", "d", None, 0, 0)).scode == 0x80040044
    assert automation.Error(0x80004005, "it failed", "My.Source").args == (
        -2147467259, "Unspecified error", (0, "My.Source", "it failed", None, 0, -2147467259), None)
    with pytest.raises(TypeError):
        automation.Error(1, "x", (1, 2))
