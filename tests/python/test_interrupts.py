"""Ctrl-C ends what a call is held up in: a wait for a busy connection (the call fails with the busy
error, and KeyboardInterrupt is raised with that error as its context) and a long statement (the
driver cancels it), each in a child process that gets SIGINT; the connection goes on working."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import automation
from conftest import connection_string

CHILD = textwrap.dedent(
    """
    import sys
    import automation

    cn = automation.Dispatch("NUVA.ODBCConnection")
    cn.ConnectionStr = sys.argv[1]
    cn.DoConnection()
    held = None
    if sys.argv[2] == "busy":
        held = cn.OpenDataSet("SELECT 1 AS x")
    print("ready", flush=True)
    try:
        if held is not None:
            cn.OpenDataSet("SELECT 2 AS x")  # waits: the script still holds a set
        else:
            cn.ExecDirect(sys.argv[3])
        print("not interrupted", flush=True)
    except KeyboardInterrupt as interrupt:
        context = interrupt.__context__
        if isinstance(context, automation.Error):
            print("interrupted", hex(context.scode), flush=True)
        else:
            print("interrupted, context", repr(context), flush=True)
    if held is not None:
        held.CloseStmt()
    with cn.OpenDataSet("SELECT 3 AS x") as ds:
        print("then", int(ds.Columns["x"].Value), flush=True)
    """
)


def start_child(connection, mode, sql=""):
    child = subprocess.Popen([sys.executable, "-c", CHILD, connection, mode, sql], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline().strip() == "ready", child.stderr.read()
    return child


def interrupt_and_finish(child):
    child.send_signal(signal.SIGINT)
    started = time.monotonic()
    try:
        out, err = child.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        pytest.fail("SIGINT did not end the call")
    # The call ends at the next turn of the wait (10 ms), or once the driver has cancelled the
    # statement; far less than the time a hang would take.
    assert time.monotonic() - started < 10, "SIGINT took long to end the call"
    assert child.returncode == 0, err
    return out.split("\n")


def test_ctrl_c_ends_a_wait_for_a_busy_connection(tmp_path):
    child = start_child(connection_string("sqlite", str(tmp_path)), "busy")
    time.sleep(0.3)  # into the wait (a signal that came before it would end it at its first turn)
    lines = interrupt_and_finish(child)
    assert lines[:2] == ["interrupted 0x80040033", "then 3"]


# A statement that runs for a minute, and how the server shows it while it runs.
LONG = {
    "postgresql": ("SELECT pg_sleep(61.5)",
                   "SELECT COUNT(*) AS n FROM pg_stat_activity WHERE state = 'active' AND query LIKE 'SELECT pg_sleep(61.5)%'"),
    "mariadb": ("SELECT SLEEP(61.5)",
                "SELECT COUNT(*) AS n FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP(61.5)%'"),
}


def running(observer, query):
    with observer.OpenDataSet(query) as ds:
        return int(ds.Columns["n"].Value) > 0


@pytest.mark.parametrize("server", sorted(LONG))
def test_ctrl_c_cancels_a_long_statement(server, tmp_path):
    sql, watch = LONG[server]
    connection = connection_string(server, str(tmp_path))
    child = start_child(connection, "long", sql)
    observer = automation.Dispatch("NUVA.ODBCConnection")
    observer.ConnectionStr = connection
    observer.DoConnection()
    deadline = time.monotonic() + 20
    while not running(observer, watch):  # the signal must come once the statement runs
        assert time.monotonic() < deadline and child.poll() is None, "the statement never ran"
        time.sleep(0.05)
    lines = interrupt_and_finish(child)
    assert lines[:2] == ["interrupted 0x80040032", "then 3"]
    assert not running(observer, watch), "the server still runs the statement"
    observer.CloseConnection()


def test_a_handler_of_another_signal_ends_the_wait_too(tmp_path):
    """What Python's handler raises (here a timeout from signal.alarm) ends the wait the same way."""
    script = textwrap.dedent(
        """
        import signal, sys
        import automation

        class TimedOut(Exception):
            pass

        def on_alarm(number, frame):
            raise TimedOut()

        signal.signal(signal.SIGALRM, on_alarm)
        cn = automation.Dispatch("NUVA.ODBCConnection")
        cn.ConnectionStr = sys.argv[1]
        cn.DoConnection()
        held = cn.OpenDataSet("SELECT 1 AS x")
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        try:
            cn.OpenDataSet("SELECT 2 AS x")
        except TimedOut as e:
            print("timed out", hex(e.__context__.scode))
        """
    )
    run = subprocess.run([sys.executable, "-c", script, connection_string("sqlite", str(tmp_path))],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "timed out 0x80040033"
