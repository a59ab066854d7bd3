"""One apartment per Python thread: an object answers only on the thread that made it; another
thread's call raises the object system's error, and so does a call after the object's thread
(and with it its apartment) has ended; a reference dropped on another thread is released on the
object's own."""

import gc
import threading
import time

import pytest

import automation
from conftest import require_env


def on_thread(work):
    """Runs work() on a new thread; what it returned or raised."""
    outcome = {}

    def run():
        try:
            outcome["value"] = work()
        except BaseException as e:  # noqa: B902 - handed back to the test
            outcome["error"] = e

    t = threading.Thread(target=run)
    t.start()
    t.join()
    return outcome


USES = [
    ("read", lambda o: o.Whole),
    ("write", lambda o: setattr(o, "Whole", 1)),
    ("call", lambda o: o.Scale(1.0, 2, False)),
    ("default", lambda o: str(o)),
    ("index", lambda o: o.Cell[1]),
    ("iterate", lambda o: list(o.Members)),
    ("create like", lambda o: automation.Dispatch(o)),
]


@pytest.mark.parametrize("use", [u[1] for u in USES], ids=[u[0] for u in USES])
def test_another_thread_gets_wrong_thread(probe, use):
    outcome = on_thread(lambda: use(probe))
    error = outcome.get("error")
    assert isinstance(error, automation.Error), outcome
    assert error.hresult == automation.RPC_E_WRONG_THREAD
    assert probe.Scale(1.0, 2, False) == 2.0  # still fine at home


def test_a_method_taken_home_answers_only_at_home(probe):
    method = probe.Scale
    error = on_thread(lambda: method(1.0, 2, False)).get("error")
    assert isinstance(error, automation.Error) and error.hresult == automation.RPC_E_WRONG_THREAD


def test_after_the_objects_thread_ended(probe_alive):
    made = on_thread(lambda: automation.Dispatch("DispatchProbe.Probe"))["value"]
    for use in (lambda: made.Whole, lambda: setattr(made, "Whole", 2), lambda: made.Fire(1)):
        with pytest.raises(automation.Error) as caught:
            use()
        assert caught.value.hresult == automation.RPC_E_DISCONNECTED
    del made
    gc.collect()
    assert not probe_alive()


def test_each_thread_has_its_own_apartment():
    results = [None] * 4

    def work(i):
        probe = automation.Dispatch("DispatchProbe.Probe")
        for n in range(200):
            probe.Whole = n * i
        results[i] = probe.Whole

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [199 * i for i in range(4)]


def test_dropped_elsewhere_released_at_home(probe_alive):
    held = [automation.Dispatch("DispatchProbe.Probe")]
    assert probe_alive()
    on_thread(lambda: held.pop() and None)  # the last reference goes on another thread
    gc.collect()
    assert probe_alive()  # not released there...
    automation.pump()
    assert not probe_alive()  # ...but here, where it lives


def test_pump_waits_for_an_event(probe_alive):
    held = [automation.Dispatch("DispatchProbe.Probe")]
    t = threading.Timer(0.05, lambda: held.pop())
    t.start()
    automation.pump(timeout=5)
    t.join()
    automation.pump()
    assert not probe_alive()
    with pytest.raises(ValueError):
        automation.pump(timeout=-1)


def test_other_threads_run_while_a_call_waits_for_its_server():
    cn = automation.Dispatch("NUVA.ODBCConnection")
    cn.ConnectionStr = require_env("NUVA_TEST_PG_CONNSTR")
    cn.DoConnection()
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.01)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        start = time.monotonic()
        cn.ExecDirect("SELECT pg_sleep(0.5)")
        end = time.monotonic()
    finally:
        stop.set()
        ticker.join()
        cn.CloseConnection()
    assert len([t for t in ticks if start < t < end]) >= 10  # the lock was free while the server slept


def test_the_interpreter_ends_cleanly_while_a_daemon_thread_is_in_a_call():
    import subprocess
    import sys

    script = ("import threading, automation\n"
              "def busy():\n"
              "    while True:\n"
              "        automation.Dispatch('DispatchProbe.Probe').Scale(1.0, 2, False)\n"
              "threading.Thread(target=busy, daemon=True).start()\n"
              "automation.Dispatch('DispatchProbe.Probe')\n"
              "print('bye')\n")
    for _ in range(3):
        run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
        assert (run.returncode, run.stdout) == (0, "bye\n"), run.stderr


def test_an_object_marshaled_to_another_thread_answers_there_through_a_proxy(tmp_path):
    cn = automation.Dispatch("NUVA.ODBCConnection")
    cn.ConnectionStr = f"DRIVER=SQLite3;Database={tmp_path / 'shared.db'}"
    cn.DoConnection()
    cn.ExecDirect("CREATE TABLE shared (n INTEGER)")
    shared = automation.marshal(cn)
    assert shared.get() == cn  # on its own thread: the object itself

    def work():
        proxy = shared.get()
        proxy.ExecDirect("INSERT INTO shared VALUES (42)")
        with proxy.OpenDataSet("SELECT n FROM shared") as ds:
            return ds.Columns["n"].Value, proxy.Busy, proxy.ConectionID == proxy.ConectionID

    outcome = {}
    worker = threading.Thread(target=lambda: outcome.update(value=work()))
    worker.start()
    while worker.is_alive():  # the object's own thread serves the proxy's calls
        automation.pump(0.05)
    worker.join()
    assert outcome == {"value": (42.0, True, True)}
    automation.pump()  # a proxy's last release reaches the object when its thread serves it
    assert not cn.Busy
    shared.revoke()
    error = on_thread(shared.get).get("error")
    assert isinstance(error, ValueError)
    cn.CloseConnection()
