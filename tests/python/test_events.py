"""Events: DispatchWithEvents advises a sink built from the class's default source interface;
each event calls the handler's On<Event> method."""

import gc
import sys

import pytest

import automation


class Counting:
    def __init__(self):
        self.heard = []

    def OnBeforeConnect(self):
        self.heard.append("BeforeConnect")

    def OnPing(self, value, note):
        self.heard.append((value, note))
        return f"{note}+{value}"  # written back into the by-reference note


def test_before_connect_reaches_the_handler(tmp_path):
    cn = automation.DispatchWithEvents("NUVA.ODBCConnection", Counting)
    assert isinstance(cn, Counting) and isinstance(cn, automation.Object)
    cn.ConnectionStr = f"DRIVER=SQLite3;Database={tmp_path / 'events.db'}"
    cn.DoConnection()
    cn.DoConnection()  # connects again, and says so again
    assert cn.heard == ["BeforeConnect", "BeforeConnect"]
    cn.CloseConnection()


def test_arguments_in_and_values_back():
    probe = automation.DispatchWithEvents("DispatchProbe.Probe", Counting)
    assert probe.Fire(3) == "note+3"
    assert probe.Fire(4) == "note+4"
    assert probe.heard == [(3, "note"), (4, "note")]


def test_handlers_keep_their_own_attributes_beside_the_members():
    probe = automation.DispatchWithEvents("DispatchProbe.Probe", Counting)
    probe.mine = 5  # not a member of the object: the handler's own
    probe.Whole = 6  # a member
    assert (probe.mine, probe.Whole) == (5, 6)
    assert "OnPing" in dir(probe) and "Whole" in dir(probe)


def test_an_event_without_a_handler_is_ignored():
    class Deaf:
        pass

    probe = automation.DispatchWithEvents("DispatchProbe.Probe", Deaf)
    assert probe.Fire(1) == "note"


def test_a_failing_handler_is_reported_to_the_server_and_to_python(monkeypatch):
    class Failing:
        def OnPing(self, value, note):
            raise ValueError("no pings today")

    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append(u.exc_value))
    probe = automation.DispatchWithEvents("DispatchProbe.Probe", Failing)
    with pytest.raises(automation.Error, match="A sink failed"):
        probe.Fire(1)
    assert len(seen) == 1 and str(seen[0]) == "no pings today"


def test_a_handler_answering_with_the_wrong_count_fails_cleanly(monkeypatch):
    class Wrong:
        def OnPing(self, value, note):
            return ("a", "b")

    monkeypatch.setattr(sys, "unraisablehook", lambda u: None)
    probe = automation.DispatchWithEvents("DispatchProbe.Probe", Wrong)
    with pytest.raises(automation.Error):
        probe.Fire(1)


def test_the_object_goes_with_its_handler(nuva_alive):
    cn = automation.DispatchWithEvents("NUVA.ODBCConnection", Counting)
    assert nuva_alive()
    del cn
    gc.collect()
    assert not nuva_alive()


def test_a_handler_must_be_a_plain_class():
    with pytest.raises(TypeError):
        automation.DispatchWithEvents("DispatchProbe.Probe", "not a class")
    with pytest.raises(TypeError):
        automation.DispatchWithEvents("DispatchProbe.Probe", int)  # a layout of its own


def test_a_handler_keeping_its_own_method_is_collected(nuva_alive):
    cn = automation.DispatchWithEvents("NUVA.ODBCConnection", Counting)
    cn.kept = cn.DoConnection  # a cycle through the member object
    del cn
    gc.collect()
    assert not nuva_alive()


def test_with_events_on_an_object_already_held(tmp_path):
    cn = automation.Dispatch("NUVA.ODBCConnection")
    cn.ConnectionStr = f"DRIVER=SQLite3;Database={tmp_path / 'events.db'}"
    handler = automation.WithEvents(cn, Counting)
    assert isinstance(handler, Counting) and not isinstance(handler, automation.Object)
    assert handler.heard == []  # its __init__ ran
    cn.DoConnection()
    assert handler.heard == ["BeforeConnect"]
    with pytest.raises(AttributeError):
        handler.DoConnection  # the handler is not the object
    probe = automation.Dispatch("DispatchProbe.Probe")
    pings = automation.WithEvents(probe, Counting)
    assert probe.Fire(7) == "note+7" and pings.heard == [(7, "note")]
    handler.close()  # no more events reach it
    cn.DoConnection()
    assert handler.heard == ["BeforeConnect"]
    del pings
    gc.collect()
    assert probe.Fire(8) == "note"  # the handler went, and its sink with it
    cn.CloseConnection()
    with pytest.raises(TypeError):
        automation.WithEvents(cn, "not a class")
