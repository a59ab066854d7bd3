"""Reference counts follow Python's: the last Python reference releases the object, once. Checked
with the servers' own count of their live objects (what DllCanUnloadNow reads) and the process's
resident set; the sanitizer build runs these under AddressSanitizer, which sees a second release."""

import gc
import os

import pytest

import automation

# Under the sanitizers freed memory waits in quarantine, so the resident set says nothing there;
# what they check is that no reference is released twice, which fewer cycles show as well.
SANITIZED = os.environ.get("NUVA_SANITIZED") == "1"
CYCLES = 10_000 if SANITIZED else 100_000


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def assert_no_growth(before):
    if not SANITIZED:
        assert resident_bytes() - before < 1 << 20


def test_create_and_release_cycles_leave_nothing_behind(nuva_alive):
    def cycle():
        cn = automation.Dispatch("NUVA.ODBCConnection")
        cn.TimeOut = 5  # a call, so the object is used before it goes
        del cn

    for _ in range(2_000):  # caches and pools come to size
        cycle()
    before = resident_bytes()
    for _ in range(CYCLES):
        cycle()
    gc.collect()
    assert not nuva_alive()
    assert_no_growth(before)


def test_objects_handed_out_are_released_with_their_wrappers(probe_alive, sqlite_connection):
    probe = automation.Dispatch("DispatchProbe.Probe")
    probe.Partner = automation.Dispatch("DispatchProbe.Probe")
    for _ in range(2_000):
        probe.Partner.Whole
    before = resident_bytes()
    for _ in range(CYCLES):
        partner = probe.Partner  # a new wrapper of the same object each time
        partner.Whole
        items = iter(probe.Members)
        del partner, items
    assert_no_growth(before)
    for _ in range(1_000):
        ds = sqlite_connection.OpenDataSet("SELECT 1 AS v")
        assert [c.Value for c in ds.Columns] == [1.0]
        ds.CloseStmt()
    del ds
    probe.Partner = None
    del probe
    gc.collect()
    assert not probe_alive()



def test_sets_a_script_drops_without_closing_them_are_closed(connection_text, nuva_alive):
    cn = automation.Dispatch("NUVA.ODBCConnection")
    cn.ConnectionStr = connection_text
    cn.DoConnection()

    def first_value(i):
        ds = cn.OpenDataSet("SELECT ? AS v", i)
        return ds.Columns["v"].Value  # ds goes with the call, never closed

    for i in range(1_000):
        assert not cn.Busy  # a kept set would make the next OpenDataSet wait for ever
        assert first_value(i) == float(i)
    assert not cn.Busy

    # A column the script keeps keeps its set open, and reaches it through oParent.
    column = cn.OpenDataSet("SELECT 1 AS v UNION ALL SELECT 2").Columns["v"]
    assert cn.Busy
    column.oParent.MoveNext()
    assert column.Value == 2.0
    del column
    assert not cn.Busy

    # A connection that only its set still holds goes with the set.
    ds = cn.OpenDataSet("SELECT 1 AS v")
    del cn
    assert ds.Columns["v"].Value == 1.0
    assert nuva_alive()
    del ds
    gc.collect()
    assert not nuva_alive()


# The ways a script lets go of a set. Each returns with nothing of the set held, and the set must
# be closed by then: the next OpenDataSet would otherwise wait for ever, so Busy is asserted first.
def closed_with_close_stmt(cn):
    ds = cn.OpenDataSet("SELECT 1 AS v")
    ds.CloseStmt()


def deleted(cn):
    ds = cn.OpenDataSet("SELECT 1 AS v")
    assert ds.Columns["v"].Value == 1.0
    del ds
    assert not cn.Busy  # at once, not when the function returns


def rebound(cn):
    ds = cn.OpenDataSet("SELECT 1 AS v")
    ds = None
    assert not cn.Busy and ds is None


def never_named(cn):
    assert cn.OpenDataSet("SELECT 1 AS v").Columns["v"].Value == 1.0


def columns_kept_then_dropped(cn):
    columns = list(cn.OpenDataSet("SELECT 1 AS v, 2 AS w").Columns)
    assert cn.Busy  # the columns reach the set
    assert [c.Value for c in columns] == [1.0, 2.0]
    columns.clear()


def left_a_with_block(cn):
    with cn.OpenDataSet("SELECT 1 AS v") as ds:
        assert ds.Columns["v"].Value == 1.0
    # the wrapper itself is still here: it let go of its object


def left_a_with_block_by_an_exception(cn):
    try:
        with cn.OpenDataSet("SELECT 1 AS v") as ds:
            raise LookupError
    except LookupError as e:
        assert not cn.Busy and e.__traceback__ and ds


def unwound_by_an_exception(cn):
    def fail():
        ds = cn.OpenDataSet("SELECT 1 AS v")  # noqa: F841 (held by the frame until it is unwound)
        raise LookupError

    try:
        fail()
    except LookupError:
        pass  # the traceback, and the frame's ds with it, go at the end of the handler


LETTING_GO = [closed_with_close_stmt, deleted, rebound, never_named, columns_kept_then_dropped, left_a_with_block,
              left_a_with_block_by_an_exception, unwound_by_an_exception]


@pytest.mark.parametrize("let_go", LETTING_GO, ids=[f.__name__ for f in LETTING_GO])
def test_a_set_let_go_frees_the_connection_for_the_next(sqlite_connection, let_go):
    let_go(sqlite_connection)
    assert not sqlite_connection.Busy
    ds = sqlite_connection.OpenDataSet("SELECT ? AS v", 2)
    assert ds.Columns["v"].Value == 2.0
    del ds
    assert not sqlite_connection.Busy


def test_a_wrapper_after_its_with_block(sqlite_connection):
    with sqlite_connection.OpenDataSet("SELECT 1 AS v UNION ALL SELECT 2") as ds:
        move = ds.MoveNext
        before = hash(ds)
        assert ds == ds
    for use in (lambda: ds.EOF, move, lambda: ds.Columns, lambda: len(ds), lambda: dir(ds),
                lambda: automation.Dispatch(ds)):
        with pytest.raises(ReferenceError, match="let go of at the end of its with block"):
            use()
    with pytest.raises(TypeError, match=r"OpenDataSet\(\) argument 2: Object was let go of"):
        sqlite_connection.OpenDataSet("SELECT ? AS v", ds)
    assert hash(ds) == before and ds == ds and "let go of" in repr(ds) and str(ds) == repr(ds)
    ds.__exit__(None, None, None)  # twice is nothing more

    # A column taken out keeps its set open past the block, as any held column does.
    with sqlite_connection.OpenDataSet("SELECT 1 AS v UNION ALL SELECT 2") as ds:
        column = ds.Columns["v"]
    assert sqlite_connection.Busy
    column.oParent.MoveNext()
    assert column.Value == 2.0
    del column
    assert not sqlite_connection.Busy


def test_a_connection_goes_at_the_end_of_its_with_block(nuva_alive):
    gc.collect()
    with automation.Dispatch("NUVA.ODBCConnection") as cn:
        cn.TimeOut = 5
        assert nuva_alive()
    assert not nuva_alive() and cn is not None  # the wrapper is still named, its object gone

