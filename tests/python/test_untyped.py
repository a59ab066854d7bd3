"""An object without type information: the binding learns its members from GetIDsOfNames and
from what Invoke answers. A name is read as a property; one that wants arguments, or is a method,
comes back as something to call."""

import pytest

import automation


def test_properties_methods_and_indexed_properties(untyped):
    assert untyped.Value is None
    untyped.Value = 5
    assert untyped.value == 5 and untyped() == 5 and str(untyped) == "5" and int(untyped) == 5
    assert untyped.Count == 3 and len(untyped) == 3
    assert untyped.Twice(21) == 42.0 and untyped.twice(n=4) == 8.0
    assert untyped.Item(2) == "item 2" and untyped.Item[7] == "item 7"
    assert isinstance(untyped.Twice, automation.Member)
    assert dir(untyped) == []


def test_errors(untyped):
    with pytest.raises(AttributeError, match="has no attribute 'Nothing'"):
        untyped.Nothing
    with pytest.raises(automation.Error) as caught:
        untyped.Fail()
    e = caught.value
    assert (e.hresult, e.scode, e.source, e.description, e.member) == (
        automation.DISP_E_EXCEPTION, 0x80040077, "PythonTest.Untyped", "failed as asked", "Fail")
    with pytest.raises(automation.Error) as caught:
        untyped.Twice(1, 2)
    assert caught.value.hresult == automation.DISP_E_BADPARAMCOUNT
    with pytest.raises(automation.Error) as caught:
        untyped.Twice("many")
    assert (caught.value.hresult, caught.value.argerr) == (automation.DISP_E_TYPEMISMATCH, 1)
    with pytest.raises(TypeError, match="unexpected keyword argument 'm'"):
        untyped.Twice(m=1)
